// The rigid registration of the table profile onto a scan profile: the scan
// profile is first cleaned to the points of its dominant straight line (RANSAC),
// then one least-squares rigid motion, computed by singular value decomposition
// with rows paired by index, moves the table profile onto it.
#pragma once

#include "core/points.h"
#include "offset/host_ops.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

namespace tovalux::offset {

// A stream of 32-bit words handed out in runs: `run()` gives the next words not
// yet taken (at least one), `take(k)` marks the first k of them taken. Words are
// drawn from the generator as they are taken, never ahead of that.
//
// WordsOf adapts a generator that hands out one word per call.
template <class Next32>
class WordsOf {
public:
    explicit WordsOf(Next32 next32) : next32_(std::move(next32)) {}
    std::pair<const std::uint32_t*, std::size_t> run() {
        if (!held_) word_ = next32_(), held_ = true;
        return {&word_, 1};
    }
    void take(std::size_t k) { held_ = held_ && k == 0; }

private:
    Next32 next32_;
    std::uint32_t word_ = 0;
    bool held_ = false;
};

// MT19937 run on a state kept elsewhere, as numpy's MT19937 bit generator keeps
// it: 624 words and the position of the next word to temper. The words of a
// block are tempered together and the block is renewed in one pass, so a word
// costs a fraction of a call of the generator's own next_uint32; the stream is
// the same. The position is written back when the view ends.
class Mt19937View {
public:
    static constexpr std::size_t kWords = 624;

    Mt19937View(std::uint32_t* key, int* pos);
    ~Mt19937View() { *pos_ = static_cast<int>(next_); }
    Mt19937View(const Mt19937View&) = delete;
    Mt19937View& operator=(const Mt19937View&) = delete;

    std::pair<const std::uint32_t*, std::size_t> run() {
        if (next_ >= kWords) renew();
        return {tempered_ + next_, kWords - next_};
    }
    void take(std::size_t k) { next_ += k; }
    std::uint32_t operator()() {
        const std::uint32_t word = *run().first;
        take(1);
        return word;
    }

private:
    void temper();
    void renew();

    std::uint32_t* key_;
    int* pos_;
    std::size_t next_;
    std::uint32_t tempered_[kWords];
};

// numpy's legacy np.random.choice(n, 2, replace=False), n >= 2: the first two
// entries of a Fisher-Yates shuffle of 0 .. n-1 (np.random.permutation), each
// swap position j <= i drawn from 32-bit words masked to the smallest covering
// power of two, rejecting words above i. `words` is the generator's stream
// (WordsOf, Mt19937View); n must not exceed 2**32. The swaps are drawn in the
// shuffle's order but not carried out: the two entries are found by undoing them
// for their positions.
class LegacyPairChoice {
public:
    template <class Words>
    std::array<std::size_t, 2> draw(std::size_t n, Words& words) {
        swaps_.resize(n);
        std::uint32_t mask = static_cast<std::uint32_t>(n - 1);
        for (int shift = 1; shift < 32; shift <<= 1) mask |= mask >> shift;
        // One word at a time, without a branch on the rejection (which cannot be
        // predicted): a word fits when, masked, it is at most i; then i moves on.
        // A rejected word's position is overwritten by the next word's.
        auto [first_word, count] = words.run();
        const std::uint32_t* word = first_word;
        const std::uint32_t* end = first_word + count;
        std::size_t i = n - 1;
        while (i >= 1) {
            if (word == end) {
                words.take(static_cast<std::size_t>(word - first_word));
                std::tie(first_word, count) = words.run();
                word = first_word;
                end = first_word + count;
            }
            const std::uint32_t j = *word++ & mask;
            swaps_[i] = j;
            i -= j <= i;
            mask = (mask >> 1) >= i ? mask >> 1 : mask;
        }
        words.take(static_cast<std::size_t>(word - first_word));
        // Entry p of the shuffled array is the start value at the position that
        // the swaps, taken from the last one made back to the first, carry p to.
        std::size_t first = 0, second = 1;
        for (std::size_t k = 1; k < n; ++k) {
            const std::size_t j = swaps_[k];
            first = first == k ? j : first == j ? k : first;
            second = second == k ? j : second == j ? k : second;
        }
        return {first, second};
    }

private:
    std::vector<std::uint32_t> swaps_;
};

// fitLinebyRANSAC: `num_iterations` lines through two drawn rows; a row is an
// inlier when its distance |(p - p0) x d| / |d| from the line is below
// `inlier_threshold`. The first line with the most inliers (at least one) wins;
// its inlier rows are returned in ascending order.
struct LineFit {
    bool found = false;
    Vec3 direction{}, point{};
    std::vector<std::size_t> inliers;
};
LineFit fit_line_ransac(const PointList& pts, long long num_iterations, double inlier_threshold, PairDraws& draws,
                        HostOps& host);

// ptsPreprocessing: up to ten line fits (100, 110, ... lines, threshold 0.05)
// until one keeps more than 800 rows and more than 65 % of them, or at least
// 75 %; the last fit's inliers resampled to the target's row count.
PointList pts_preprocessing(const PointList& target_pts, HostOps& host);

// The acceptance rule of one line fit: K inliers out of N rows.
enum class Acceptance { Accept, Retry };
Acceptance judge_line_fit(std::size_t inliers, std::size_t rows);

// calculate_transformation: the rigid motion (R, t) moving `source` onto `target`
// row by row, R = V U^T from the decomposition of H = (source - centre)^T
// (target - centre), without a reflection test, as a 4 x 4 matrix.
Mat4 calculate_transformation(const PointList& source, const PointList& target, HostOps& host);
// apply_transformation: each row as (x, y, z, 1) times the matrix, divided by w.
PointList apply_transformation(const PointList& points, const Mat4& transformation, HostOps& host);
// calculate_error: the sum of the distances between paired rows.
double calculate_error(const PointList& source, const PointList& target);

// icp_registration: cleans `target_pts` once, then `max_iterations` rigid fits of
// `source_pts` onto it (stopping when the error falls below `tolerance`).
// Throws UnboundLocalError when no iteration runs.
PointList icp_registration(const PointList& target_pts, const PointList& source_pts, long long max_iterations,
                           double tolerance, HostOps& host);

}  // namespace tovalux::offset
