// numpy's legacy random pair draw in plain C++, for the numerics that draw with
// the words of numpy's own bit generator and for the plain stand-in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovalux {

// numpy's legacy np.random.choice(n, 2, replace=False), n >= 2: the first two
// entries of a Fisher-Yates shuffle of 0 .. n-1 (np.random.permutation), each
// swap position j <= i drawn from 32-bit words masked to the smallest covering
// power of two, rejecting words above i. `next32()` hands out the generator's
// words one by one; n must not exceed 2**32. The swaps are drawn in the
// shuffle's order but not carried out: the two entries are found by undoing them
// for their positions.
class LegacyPairChoice {
public:
    template <class Next32>
    std::array<std::size_t, 2> draw(std::size_t n, Next32&& next32) {
        swaps_.resize(n);
        std::uint32_t mask = static_cast<std::uint32_t>(n - 1);
        for (int shift = 1; shift < 32; shift <<= 1) mask |= mask >> shift;
        // Without a branch on the rejection (which cannot be predicted): a word
        // fits when, masked, it is at most i; then i moves on. A rejected word's
        // position is overwritten by the next word's.
        std::size_t i = n - 1;
        while (i >= 1) {
            const std::uint32_t j = next32() & mask;
            swaps_[i] = j;
            i -= j <= i;
            mask = (mask >> 1) >= i ? mask >> 1 : mask;
        }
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

}  // namespace tovalux
