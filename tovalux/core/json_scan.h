// The scan and point files as JSON texts, read without the host: a keyed scan
// file (an object of profiles under "table0", "table1", ... or "scan0", ...) and
// a point list file (an array of points), each point an array of three numbers.
//
// The reader takes a text only where it is certain to give what the host's
// json.loads gives: numbers as the host reads them (an int where the text has no
// fraction and no exponent, a correctly rounded float otherwise), a key given
// twice holding its last value at the place of its first. Anything else (a parse
// error, a value of another kind where a profile or a number belongs, null,
// NaN or Infinity, an int beyond 2**53, a float beyond the double range, a NUL
// character, a key whose escapes make no valid UTF-8, such as a lone surrogate)
// makes it give up, and the caller reads the text the host's way.
//
// Plain C++: no host types. The host side (binding/json_files.h) opens and reads
// the file and turns a read file into host objects where an analysis needs them.
#pragma once

#include "core/points.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tovalux {

namespace json_scan_detail {
// 10**k, and the largest int that times 10**k still fits 32 bits.
inline constexpr std::array<std::int32_t, 10> kPowers = {1,      10,      100,      1000,      10000,
                                                         100000, 1000000, 10000000, 100000000, 1000000000};
inline constexpr std::array<std::int32_t, 10> kLimits = [] {
    std::array<std::int32_t, 10> limits{};
    for (std::size_t k = 0; k < limits.size(); ++k) limits[k] = INT32_MAX / kPowers[k];
    return limits;
}();
}  // namespace json_scan_detail

// A fraction written in the short form (no exponent, at most 15 digits, at most 9
// on either side of the point): its digits as one integer, how many of them follow
// the point, and its sign. Its value is the digits' quotient by 10**decimals: both
// exact doubles, so the one correctly rounded division is the host's float() of the
// text.
struct ShortFraction {
    std::uint64_t digits;
    int decimals;
    bool negative;

    double value() const;
};

// The numbers of one profile or point list file, `Width` entries a point. While
// every number is an int of 32 bits they are kept as such (the scanner writes whole
// thousandths of a millimetre), which keeps a read file smaller than its text; while
// every number is an int or a short fraction whose digits, scaled to the most
// decimals seen, fit 32 bits, as those scaled ints (a scanner's tenths of a
// micrometre), with a note of which entries were ints; otherwise as doubles with
// that note.
template <int Width>
class JsonEntries {
public:
    std::size_t size() const { return entries_ / Width; }
    bool empty() const { return entries_ < Width; }
    // Entry j of point i, and whether the text wrote it as an int (noted where the
    // points are given whole, three entries a point: the x and z alone are asked for
    // their values only).
    double value(std::size_t i, int j) const;
    template <int W = Width, typename = std::enable_if_t<W == 3>>
    bool is_int(std::size_t i, int j) const {
        return (!wide_ && scale_ == 0) || (int_mask_[i] >> j & 1);
    }
    // Whether every entry is an int of 32 bits (then is_int holds throughout).
    bool ints_of_32_bits() const { return !wide_ && scale_ == 0; }
    // The points as the kernels take them: every entry as a double, as the host
    // converts a float or an int of at most 2**53 to one (three entries a point).
    PointList points() const;
    // Their x and z (the first and last entries) alone, the same doubles, into
    // `out` (its room reused).
    void xz_columns(XzColumns& out) const;

    // Room for `points` points.
    void reserve(std::size_t points);

    // Reading: one entry after the other, `Width` per point.
    void add_int(std::int64_t v);
    void add_double(double v);
    // An int of 32 bits and a short fraction, the scanner's usual entries: inline, for
    // the reader's loop.
    void add_int32(std::int32_t v) {
        if (wide_ || scale_) return add_int(v);
        ints_.push_back(v);
        ++entries_;
    }
    void add_fraction(const ShortFraction& f) {
        // A negative zero keeps its sign only as a double.
        if (!wide_ && (f.digits || !f.negative) && (f.decimals <= scale_ || rescale(f.decimals))) {
            const int up = scale_ - f.decimals;
            if (f.digits <= static_cast<std::uint64_t>(json_scan_detail::kLimits[up])) {
                const auto scaled = static_cast<std::int32_t>(f.digits) * json_scan_detail::kPowers[up];
                ints_.push_back(f.negative ? -scaled : scaled);
                note(false);
                return;
            }
        }
        add_fraction_as_double(f);
    }

private:
    void widen();
    bool rescale(int decimals);
    void add_fraction_as_double(const ShortFraction& f);
    void note_ints_so_far();
    // The note of the entry being added: whether it was an int.
    void note(bool is_int) {
        if constexpr (kNotesInts) {
            if (entries_ % Width == 0) int_mask_.push_back(0);
            if (is_int) int_mask_.back() |= static_cast<std::uint8_t>(1 << (entries_ % Width));
        }
        ++entries_;
    }

    std::size_t entries_ = 0;  // `Width` a point
    bool wide_ = false;
    int scale_ = 0;                       // while !wide_: ints_ hold the entries times 10**scale_
    std::vector<std::int32_t> ints_;      // while !wide_
    std::vector<double> values_;          // once wide_
    std::vector<std::uint8_t> int_mask_;  // bit j of point i: entry j was an int, once wide_ or scaled
                                          // (kept only where is_int is asked: three entries a point)
    static constexpr bool kNotesInts = Width == 3;
};

// The points of a profile or point list file: x, y and z.
using JsonPoints = JsonEntries<3>;
// The x and z alone of a profile whose y was only checked.
using JsonXz = JsonEntries<2>;

// A parsed keyed scan file. Keys are kept in the order of their first occurrence;
// those of the form prefix + decimal index (no sign, no leading zero) hold a
// profile found by its index, any other key is only counted, as the readers count
// every key of the object.
class KeyedScan;
std::optional<KeyedScan> read_keyed_scan(std::string_view text, std::string_view prefix);

class KeyedScan {
public:
    struct Key {
        std::string text;     // the key as written (escapes resolved)
        long index;           // the profile index, or -1 for a key of another form
        std::size_t profile;  // position in profiles()
    };

    // The number of distinct keys: len(obj.keys()).
    std::size_t key_count() const { return keys_.size(); }
    // The profile under prefix + str(index), or null for a missing key.
    const JsonPoints* find(std::size_t index) const;
    // The same by its position in profiles(): where prefix + str(index) is (-1:
    // missing), the profile, and whether it has no points (its numbers unread).
    long position(std::size_t index) const { return index < by_index_.size() ? by_index_[index] : -1; }
    const JsonPoints& profile(std::size_t position) const { return settled(position); }
    bool empty_at(std::size_t position) const;
    // The x and z of the profile at `position` alone into `out` (its room reused):
    // those read as the text was checked by read_keyed_scan_xz, or those of profile().
    void xz_columns(std::size_t position, XzColumns& out) const;
    // Whether the reading read every profile's x and z alone (read_keyed_scan_xz):
    // then find(), profile() and profiles() throw std::logic_error.
    bool reads_xz_columns() const { return reads_xz_columns_; }
    const std::vector<Key>& keys() const { return keys_; }
    const std::vector<JsonPoints>& profiles() const;
    std::string_view prefix() const { return prefix_; }

private:
    friend class ScanJsonBuilder;
    // Reads the profile at `position` if its numbers are still text.
    const JsonPoints& settled(std::size_t position) const;
    [[noreturn]] static void throw_xz_alone();

    std::string prefix_;
    std::vector<Key> keys_;
    mutable std::vector<JsonPoints> profiles_;
    // Per profile, its text where its numbers are read at first use (empty once
    // read), and its number of points.
    mutable std::vector<std::string_view> pending_;
    std::vector<std::size_t> pending_points_;
    // Per profile, its x and z where the reading read them alone.
    std::vector<JsonXz> xz_;
    std::vector<long> by_index_;  // profile position per index, -1 where missing
    bool reads_xz_columns_ = false;
};

// Reads a keyed scan file whose index keys carry `prefix`; nothing where the
// reader is not certain of the host's result.
std::optional<KeyedScan> read_keyed_scan(std::string_view text, std::string_view prefix);
// The same result, for a text that outlives it: the profiles' texts are checked at
// once and their numbers read where a profile is first looked at, so an analysis
// that takes only some profiles converts only theirs.
std::optional<KeyedScan> read_keyed_scan_on_demand(std::string_view text, std::string_view prefix);
// Every profile's x and z alone, read as the text is checked, for an analysis that
// takes nothing else: the keys and xz_columns() as read_keyed_scan gives them, the
// text not needed after. Where the text is not in the scanner's form, read_keyed_scan's
// result.
std::optional<KeyedScan> read_keyed_scan_xz(std::string_view text, std::string_view prefix);
// Reads a point list file; nothing where the reader is not certain.
std::optional<JsonPoints> read_point_list(std::string_view text);

}  // namespace tovalux
