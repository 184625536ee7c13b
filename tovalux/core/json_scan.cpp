#include "core/json_scan.h"

#include "core/decimal_text.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

namespace tovalux {

// ---- JsonEntries -----------------------------------------------------------

namespace {

using json_scan_detail::kLimits;
using json_scan_detail::kPowers;
constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// An entry kept as an int times 10**scale: the int and the power of ten are exact
// doubles, so their one correctly rounded quotient is the number the text wrote.
double scaled_double(std::int32_t v, int scale) { return scale ? word_double(v) / kTens[scale] : word_double(v); }

}  // namespace

double ShortFraction::value() const {
    const double magnitude = (digits <= 0x7fffffffu ? word_double(static_cast<std::int32_t>(digits))
                                                    : static_cast<double>(static_cast<std::int64_t>(digits))) /
                             kTens[decimals];
    return negative ? negated(magnitude) : magnitude;
}

template <int Width>
double JsonEntries<Width>::value(std::size_t i, int j) const {
    return wide_ ? values_[Width * i + j] : scaled_double(ints_[Width * i + j], scale_);
}

template <>
PointList JsonEntries<3>::points() const {
    PointList out(size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {value(i, 0), value(i, 1), value(i, 2)};
    return out;
}

template <int Width>
void JsonEntries<Width>::xz_columns(XzColumns& out) const {
    // Sized, not cleared: the room reused for profiles of about one size is written
    // over, not filled with zeros first.
    const std::size_t n = size();
    out.xs.resize(n);
    out.zs.resize(n);
    double* const xs = out.xs.data();
    double* const zs = out.zs.data();
    if (wide_) {
        const double* const v = values_.data();
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = v[Width * i];
            zs[i] = v[Width * i + Width - 1];
        }
    } else if (scale_ == 0) {
        const std::int32_t* const v = ints_.data();
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = word_double(v[Width * i]);
            zs[i] = word_double(v[Width * i + Width - 1]);
        }
    } else {
        const std::int32_t* const v = ints_.data();
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = scaled_double(v[Width * i], scale_);
            zs[i] = scaled_double(v[Width * i + Width - 1], scale_);
        }
    }
}

template <int Width>
void JsonEntries<Width>::reserve(std::size_t points) {
    if (wide_) {
        values_.reserve(Width * points);
    } else {
        ints_.reserve(Width * points);
    }
    if (kNotesInts && (wide_ || scale_)) int_mask_.reserve(points);
}

template <int Width>
void JsonEntries<Width>::widen() {
    // The room made for the ints is made for the doubles.
    values_.reserve(ints_.capacity());
    values_.resize(ints_.size());
    for (std::size_t e = 0; e < ints_.size(); ++e) values_[e] = scaled_double(ints_[e], scale_);
    if (scale_ == 0) note_ints_so_far();
    std::vector<std::int32_t>().swap(ints_);
    wide_ = true;
    scale_ = 0;
}

// The ints kept at 10**decimals, or false where one of them would not fit 32 bits.
template <int Width>
bool JsonEntries<Width>::rescale(int decimals) {
    const std::int32_t factor = kPowers[decimals - scale_];
    const std::int32_t limit = kLimits[decimals - scale_];
    for (const std::int32_t v : ints_)
        if (v > limit || v < -limit) return false;
    if (scale_ == 0) note_ints_so_far();
    for (std::int32_t& v : ints_) v *= factor;
    scale_ = decimals;
    return true;
}

// The note, kept from now on, that every entry so far was an int.
template <int Width>
void JsonEntries<Width>::note_ints_so_far() {
    if constexpr (!kNotesInts) return;
    int_mask_.reserve(ints_.capacity() / Width + 1);
    int_mask_.assign(entries_ / Width, (1 << Width) - 1);
    if (entries_ % Width) int_mask_.push_back(static_cast<std::uint8_t>((1 << (entries_ % Width)) - 1));
}

template <int Width>
void JsonEntries<Width>::add_int(std::int64_t v) {
    if (!wide_ && scale_ == 0 && v >= INT32_MIN && v <= INT32_MAX) {
        ints_.push_back(static_cast<std::int32_t>(v));
        ++entries_;
        return;
    }
    if (!wide_) {
        const std::int64_t limit = kLimits[scale_];
        if (v >= -limit && v <= limit) {
            ints_.push_back(static_cast<std::int32_t>(v * kPowers[scale_]));
            note(true);
            return;
        }
        widen();
    }
    values_.push_back(static_cast<double>(v));
    note(true);
}

template <int Width>
void JsonEntries<Width>::add_double(double v) {
    if (!wide_) widen();
    values_.push_back(v);
    note(false);
}

// Apart from add_fraction, whose usual way then saves no floating-point register.
template <int Width>
[[gnu::noinline]] void JsonEntries<Width>::add_fraction_as_double(const ShortFraction& f) {
    add_double(f.value());
}

template class JsonEntries<3>;
template class JsonEntries<2>;

// ---- KeyedScan -------------------------------------------------------------

void KeyedScan::throw_xz_alone() { throw std::logic_error("the reading kept the profiles' x and z alone"); }

const JsonPoints* KeyedScan::find(std::size_t index) const {
    if (index >= by_index_.size() || by_index_[index] < 0) return nullptr;
    return &settled(static_cast<std::size_t>(by_index_[index]));
}

bool KeyedScan::empty_at(std::size_t position) const {
    if (reads_xz_columns_) return xz_[position].empty();
    const std::string_view text = pending_[position];
    // A profile text the on-demand reading passed holds a point where it holds a '['
    // after its first.
    return text.empty() ? profiles_[position].empty() : text.find('[', 1) == std::string_view::npos;
}

const std::vector<JsonPoints>& KeyedScan::profiles() const {
    if (reads_xz_columns_) throw_xz_alone();
    for (std::size_t i = 0; i < pending_.size(); ++i) settled(i);
    return profiles_;
}

namespace {

// The decimal index of a key prefix + digits, or -1 for a key of another form and
// for an index above `limit`.
long key_index(std::string_view key, std::string_view prefix, std::size_t limit) {
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return -1;
    std::string_view digits = key.substr(prefix.size());
    if (digits.size() > 1 && digits[0] == '0') return -1;
    unsigned long index = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || digits[0] == '+' || index > limit) return -1;
    return static_cast<long>(index);
}

// Whether `text` is well-formed UTF-8: no stray or missing continuation byte, no
// overlong form, no surrogate (U+D800 to U+DFFF), nothing beyond U+10FFFF. The
// parser turns a lone surrogate escape ("\udc00") into the three bytes of the
// surrogate, which the host holds as a str of its own but UTF-8 cannot carry.
bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        int more;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong below U+0800
            if (c == 0xED) hi = 0x9F;  // the surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;  // overlong below U+10000
            if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        if (end - p < more || *p < lo || *p > hi) return false;
        for (++p, --more; more > 0; --more, ++p)
            if (*p < 0x80 || *p > 0xBF) return false;
    }
    return true;
}

// Whether `c` may be part of a JSON number's text.
bool in_number(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// The SAX events of the two file forms. Every event the forms do not have ends
// the reading (Default returns false).
class Points3Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Points3Handler> {
public:
    bool Default() { return false; }
    // Ints come exact from the parser.
    bool Int(int v) {
        if (!in_point()) return false;
        points_->add_int32(v);
        return true;
    }
    bool Uint(unsigned v) { return add_int(v); }
    bool Int64(std::int64_t v) { return add_int(v); }
    bool Uint64(std::uint64_t v) {
        return v <= static_cast<std::uint64_t>(kExactDoubleInt) && add_int(static_cast<std::int64_t>(v));
    }
    // Any other number (a fraction, an exponent, an int beyond 64 bits) is read
    // again from its text, which ends where the parser stands now.
    bool Double(double) {
        const char* end = text_ + stream_->Tell();
        const char* begin = end;
        while (begin > text_ && in_number(begin[-1])) --begin;
        return Number(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
    // A number with a fraction, read already.
    bool Fraction(const ShortFraction& f) {
        if (!in_point()) return false;
        points_->add_fraction(f);
        return true;
    }
    // A number with a fraction or an exponent, from its text.
    bool Number(std::string_view text) {
        if (!in_point()) return false;
        const auto number = read_decimal(text, DecimalForm::IntOrFloat);
        if (!number) return false;
        if (number->is_int)
            points_->add_int(static_cast<std::int64_t>(number->value));
        else
            points_->add_double(number->value);
        return true;
    }

    void input(const char* text, const rapidjson::MemoryStream& stream) {
        text_ = text;
        stream_ = &stream;
    }

private:
    bool in_point() { return depth_ == point_depth_ && ++in_point_ <= 3; }
    bool add_int(std::int64_t v) {
        if (!in_point() || v > kExactDoubleInt || v < -kExactDoubleInt) return false;
        points_->add_int(v);
        return true;
    }

    const char* text_ = nullptr;
    const rapidjson::MemoryStream* stream_ = nullptr;

protected:
    bool open_array() {
        if (depth_ == point_depth_) return false;
        if (++depth_ == point_depth_) in_point_ = 0;
        return true;
    }
    bool close_array() {
        if (depth_ == point_depth_ && in_point_ != 3) return false;
        --depth_;
        return true;
    }

    int depth_ = 0;
    int point_depth_ = 0;
    int in_point_ = 0;
    JsonPoints* points_ = nullptr;
};

class PointListHandler : public Points3Handler {
public:
    explicit PointListHandler(JsonPoints& points) {
        points_ = &points;
        point_depth_ = 2;
    }
    bool StartArray() { return open_array(); }
    bool EndArray(rapidjson::SizeType) { return close_array(); }
};

// whole.part with at most 9 digits each and 15 in all.
ShortFraction short_fraction(bool negative, std::uint32_t whole, std::uint32_t part, int part_digits) {
    return {static_cast<std::uint64_t>(whole) * static_cast<std::uint32_t>(kPowers[part_digits]) + part, part_digits,
            negative};
}

// The numbers of a profile text the on-demand check passed, in order, three to a
// point: each one as number() reads it and the handlers store it (an int of up to
// 9 digits as 32 bits, a longer one as 64, a fraction by short_fraction). The
// check leaves nothing else to look at: brackets, commas and blanks are skipped.
void read_checked_profile(std::string_view text, JsonPoints& points) {
    const char* p = text.data();
    const char* const end = p + text.size();
    auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    while (p < end) {
        const bool negative = *p == '-';
        if (!negative && !digit(*p)) {
            ++p;
            continue;
        }
        if (negative) ++p;
        const char* const first = p;
        std::uint32_t whole = 0;
        for (; p < end && digit(*p) && p - first < 9; ++p) whole = whole * 10 + static_cast<unsigned char>(*p - '0');
        if (p < end && digit(*p)) {
            // An int of 10 to 15 digits (a fraction has at most 9 before its point).
            std::int64_t v = whole;
            for (; p < end && digit(*p); ++p) v = v * 10 + (*p - '0');
            points.add_int(negative ? -v : v);
        } else if (p < end && *p == '.') {
            const char* const fraction = ++p;
            std::uint32_t part = 0;
            for (; p < end && digit(*p); ++p) part = part * 10 + static_cast<unsigned char>(*p - '0');
            points.add_fraction(short_fraction(negative, whole, part, static_cast<int>(p - fraction)));
        } else {
            const auto v = static_cast<std::int32_t>(whole);
            points.add_int32(negative ? -v : v);
        }
    }
}

}  // namespace

// What the builder does with a profile text the on-demand check passed.
enum class Checked {
    kept,  // kept, its numbers read at first use
    xz,    // its x and z alone read as it is checked, the text not kept
    read,  // its numbers read as it is checked, the text not kept
};

class ScanJsonBuilder : public Points3Handler {
public:
    // Builds `scan` afresh. An object of n keys takes at least 6 characters a key
    // ("":[],), so no index at or beyond that is ever looked up: such keys are only
    // counted.
    ScanJsonBuilder(KeyedScan& scan, std::string_view text, std::string_view prefix, Checked checked = Checked::read)
        : scan_(scan), limit_(text.size() / 6 + 1), checked_(checked) {
        scan_ = KeyedScan();
        scan_.prefix_ = std::string(prefix);
        scan_.reads_xz_columns_ = checked == Checked::xz;
        point_depth_ = 3;
    }

    bool StartObject() { return depth_++ == 0; }
    bool EndObject(rapidjson::SizeType) { return --depth_ == 0; }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ != 1) return false;
        std::string_view key(text, length);
        if (!valid_utf8(key)) return false;
        const long index = key_index(key, scan_.prefix_, limit_);
        std::size_t at;
        if (index >= 0) {
            if (static_cast<std::size_t>(index) >= scan_.by_index_.size())
                scan_.by_index_.resize(static_cast<std::size_t>(index) + 1, -1);
            long& slot = scan_.by_index_[static_cast<std::size_t>(index)];
            if (slot < 0) slot = add_key(key, index);
            at = static_cast<std::size_t>(slot);
        } else {
            auto [it, fresh] = others_.try_emplace(std::string(key), 0);
            if (fresh) it->second = static_cast<std::size_t>(add_key(key, -1));
            at = it->second;
        }
        // A key given again holds its last value at the place of its first.
        scan_.profiles_[at] = JsonPoints();
        scan_.pending_[at] = {};
        scan_.pending_points_[at] = 0;
        scan_.xz_[at] = JsonXz();
        points_ = &scan_.profiles_[at];
        at_ = at;
        return true;
    }
    // The text of the profile of the last key, as the on-demand check passed it, and
    // its number of points.
    void Deferred(std::string_view text, std::size_t points) {
        room_ = points;
        if (checked_ != Checked::kept) return;
        scan_.pending_[at_] = text;
        scan_.pending_points_[at_] = points;
    }
    // Where the profile of the last key takes its x and z as they are checked; room
    // made for as many points as the profile before it had.
    JsonXz* xz_now() {
        if (checked_ != Checked::xz) return nullptr;
        JsonXz& xz = scan_.xz_[at_];
        xz.reserve(room_);
        return &xz;
    }
    // Where the profile of the last key takes all its numbers as they are checked,
    // with the same room.
    JsonPoints* points_now() {
        if (checked_ != Checked::read) return nullptr;
        points_->reserve(room_);
        return points_;
    }
    bool StartArray() { return depth_ >= 1 && open_array(); }
    bool EndArray(rapidjson::SizeType) { return close_array(); }

private:
    long add_key(std::string_view key, long index) {
        scan_.keys_.push_back({std::string(key), index, scan_.profiles_.size()});
        scan_.profiles_.emplace_back();
        scan_.pending_.emplace_back();
        scan_.pending_points_.emplace_back();
        scan_.xz_.emplace_back();
        return static_cast<long>(scan_.profiles_.size() - 1);
    }

    KeyedScan& scan_;
    std::size_t limit_;
    Checked checked_;
    std::size_t room_ = 0;
    std::size_t at_ = 0;
    std::unordered_map<std::string, std::size_t> others_;
};

namespace {

// A number as the readings store it.
template <int Width>
void store_in(JsonEntries<Width>& entries, std::int32_t v) {
    entries.add_int32(v);
}
template <int Width>
void store_in(JsonEntries<Width>& entries, std::int64_t v) {
    entries.add_int(v);
}
template <int Width>
void store_in(JsonEntries<Width>& entries, const ShortFraction& f) {
    entries.add_fraction(f);
}

// A quick reading of the texts the scanner writes: JSON with no escapes in keys,
// no string, object or literal inside the profiles, and ints of at most 18 digits.
// It gives the handler the events RapidJSON gives for such a text, so the result
// is the same; at the first thing outside that form it stops (false), and the
// text is read again by RapidJSON, which decides.
//
// OnDemand: the profiles of a keyed scan file are only checked here, and handed
// over as texts (Deferred); the check passes only a profile that this reading
// would then take whole, with numbers it reads in one step. Where the handler asks
// for them, each point's entries 0 and 2 (xz_now()) or all three (points_now()) are
// read as they are checked.
template <class Handler, bool OnDemand = false>
class QuickReading {
public:
    QuickReading(std::string_view text, Handler& handler)
        : p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

    bool document() {
        blanks();
        if (p_ == end_) return false;
        if (!(*p_ == '{' ? object() : value())) return false;
        blanks();
        return p_ == end_;
    }

    // A text that is one list of points as profile_text() checks it, blanks around
    // it: its number of points; nothing for any other text. The handler is not asked.
    std::optional<std::size_t> point_list_document() {
        std::size_t points = 0;
        blanks();
        if (p_ == end_ || *p_ != '[' || !profile_text<Take::none>(points, nullptr)) return std::nullopt;
        blanks();
        if (p_ != end_) return std::nullopt;
        return points;
    }

private:
    static bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

    void blanks() {
        // One comparison for the usual character, which is no blank.
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' &&
               (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool object() {
        ++p_;
        if (!handler_.StartObject()) return false;
        blanks();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return handler_.EndObject(0);
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"') return false;
            const char* key = ++p_;
            while (p_ < end_ && *p_ != '"') {
                if (*p_ < 0x20 || *p_ > 0x7e || *p_ == '\\') return false;
                ++p_;
            }
            if (p_ == end_) return false;
            if (!handler_.Key(key, static_cast<rapidjson::SizeType>(p_ - key), false)) return false;
            ++p_;
            blanks();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            blanks();
            if (p_ == end_ || *p_ != '[') return false;
            if constexpr (OnDemand) {
                const char* const start = p_;
                std::size_t points = 0;
                bool checked;
                if (JsonPoints* const all = handler_.points_now())
                    checked = profile_text<Take::all>(points, all);
                else if (JsonXz* const xz = handler_.xz_now())
                    checked = profile_text<Take::xz>(points, xz);
                else
                    checked = profile_text<Take::none>(points, nullptr);
                if (!checked) return false;
                handler_.Deferred(std::string_view(start, static_cast<std::size_t>(p_ - start)), points);
            } else if (!value()) {
                return false;
            }
            blanks();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return handler_.EndObject(0);
            }
            if (*p_ != ',') return false;
            ++p_;
            blanks();
        }
    }

    // An array or a number.
    bool value() {
        if (*p_ != '[') return number();
        ++p_;
        if (!handler_.StartArray()) return false;
        blanks();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return handler_.EndArray(0);
        }
        for (;;) {
            if (p_ == end_ || !value()) return false;
            blanks();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return handler_.EndArray(0);
            }
            if (*p_ != ',') return false;
            ++p_;
            blanks();
        }
    }

    // What profile_text() reads of the numbers as it checks them: nothing, entries 0
    // and 2 of each point into JsonXz, or every entry into JsonPoints.
    enum class Take { none, xz, all };
    template <Take take>
    using Into = std::conditional_t<take == Take::all, JsonPoints, JsonXz>;

    // A profile of points of three numbers each, as value() then takes it with the
    // handler's depths: [[n, n, n], ...] with blanks where value() skips them;
    // `points` counts them; `into` gets what `take` says.
    template <Take take>
    bool profile_text(std::size_t& points, Into<take>* into) {
        ++p_;
        blanks();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '[') return false;
            ++p_;
            blanks();
            for (int n = 1;; ++n) {
                if (p_ == end_) return false;
                bool read;
                if constexpr (take != Take::none) {
                    read = take == Take::xz && n == 2 ? plain_number()
                                                      : plain_number([into](auto v) { store_in(*into, v); });
                } else {
                    read = plain_number();
                }
                if (!read) return false;
                blanks();
                if (p_ == end_) return false;
                if (n == 3) break;
                if (*p_ != ',') return false;
                ++p_;
                blanks();
            }
            if (*p_ != ']') return false;
            ++p_;
            ++points;
            blanks();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            blanks();
        }
    }

    // A number that number() reads in one step and every handler takes: an int of
    // at most 15 digits (below 2**53), or a fraction within number()'s limits; no
    // exponent.
    bool plain_number() {
        const char* p = p_;
        if (*p == '-') ++p;
        const char* const first = p;
        while (p < end_ && digit(*p)) ++p;
        const std::ptrdiff_t whole = p - first;
        if (whole == 0 || (whole > 1 && *first == '0')) return false;
        if (p < end_ && *p == '.') {
            const char* const fraction = ++p;
            while (p < end_ && digit(*p)) ++p;
            const std::ptrdiff_t part = p - fraction;
            if (part == 0 || whole > 9 || part > 9 || whole + part > 15) return false;
        } else if (whole > 15) {
            return false;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) return false;
        p_ = p;
        return true;
    }

    // plain_number() that also hands the number to `store`, gathered as the digits are
    // checked, in the form the readings store it (number() and read_checked_profile):
    // an int of up to 9 digits as 32 bits, a longer one as 64, a fraction as a double.
    template <class Store>
    bool plain_number(Store&& store) {
        const char* p = p_;
        const bool negative = *p == '-';
        if (negative) ++p;
        const char* const first = p;
        std::uint32_t whole;  // the first 9 digits
        int whole_digits;
        p = digits(p, whole, whole_digits);
        if (whole_digits == 0 || (whole_digits > 1 && *first == '0')) return false;
        if (p < end_ && *p == '.') {
            std::uint32_t part;
            int part_digits;
            p = digits(p + 1, part, part_digits);
            if (part_digits == 0 || whole_digits > 9 || part_digits > 9 || whole_digits + part_digits > 15)
                return false;
            if (p < end_ && (*p == 'e' || *p == 'E')) return false;
            p_ = p;
            store(short_fraction(negative, whole, part, part_digits));
        } else {
            if (whole_digits > 15 || (p < end_ && (*p == 'e' || *p == 'E'))) return false;
            p_ = p;
            if (whole_digits <= 9) {
                const auto v = static_cast<std::int32_t>(whole);
                store(negative ? -v : v);
            } else {
                std::int64_t v = 0;
                for (const char* d = first; d < p; ++d) v = v * 10 + (*d - '0');
                store(negative ? -v : v);
            }
        }
        return true;
    }

    // The digits from p on, at most 9 of them gathered in 32 bits (one step each on
    // the board's processor); `count` says how many there were.
    const char* digits(const char* p, std::uint32_t& value, int& count) const {
        const char* const start = p;
        const char* const gathered_end = end_ - p > 9 ? p + 9 : end_;
        std::uint32_t v = 0;
        for (unsigned d; p < gathered_end && (d = static_cast<unsigned char>(*p - '0')) < 10; ++p) v = v * 10 + d;
        value = v;
        while (p < end_ && digit(*p)) ++p;
        count = static_cast<int>(p - start);
        return p;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        const char* p = p_;
        const char* const begin = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        std::uint32_t whole;
        int whole_digits;
        const char* const first = p;
        p = digits(p, whole, whole_digits);
        if (whole_digits == 0 || (whole_digits > 1 && *first == '0')) return false;
        const bool point = p < end_ && *p == '.';
        std::uint32_t part = 0;
        int part_digits = 0;
        if (point) {
            p = digits(p + 1, part, part_digits);
            if (part_digits == 0) return false;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end_ && (*p == '+' || *p == '-')) ++p;
            std::uint32_t unused;
            int exponent_digits;
            p = digits(p, unused, exponent_digits);
            if (exponent_digits == 0) return false;
            p_ = p;
            return handler_.Number(std::string_view(begin, static_cast<std::size_t>(p - begin)));
        }
        p_ = p;
        if (point) {
            // Up to 15 digits make an exact double, and the fraction's power of ten is
            // exact: their quotient is the text's value correctly rounded, as the host
            // reads it.
            if (whole_digits > 9 || part_digits > 9 || whole_digits + part_digits > 15)
                return handler_.Number(std::string_view(begin, static_cast<std::size_t>(p - begin)));
            return handler_.Fraction(short_fraction(negative, whole, part, part_digits));
        }
        if (whole_digits <= 9) {
            const auto v = static_cast<std::int32_t>(whole);
            return handler_.Int(negative ? -v : v);
        }
        if (whole_digits > 18) return false;
        std::int64_t v = 0;
        for (const char* d = first; d < p; ++d) v = v * 10 + (*d - '0');
        return handler_.Int64(negative ? -v : v);
    }

    const char* p_;
    const char* end_;
    Handler& handler_;
};

template <class Handler>
bool parse(std::string_view text, Handler& handler) {
    // A NUL ends RapidJSON's input where the host reads on.
    if (std::memchr(text.data(), '\0', text.size())) return false;
    rapidjson::MemoryStream stream(text.data(), text.size());
    handler.input(text.data(), stream);
    rapidjson::Reader reader;
    return !reader.Parse<rapidjson::kParseDefaultFlags>(stream, handler).IsError();
}

}  // namespace

namespace {

// The scanner's form as the on-demand check passes it, each profile as `checked`
// says; false where the check fails.
bool read_checked(KeyedScan& scan, std::string_view text, std::string_view prefix, Checked checked) {
    ScanJsonBuilder builder(scan, text, prefix, checked);
    return QuickReading<ScanJsonBuilder, true>(text, builder).document();
}

// Any other text: the quick reading where it can, RapidJSON otherwise.
std::optional<KeyedScan> read_general(std::string_view text, std::string_view prefix) {
    KeyedScan scan;
    {
        ScanJsonBuilder builder(scan, text, prefix);
        if (QuickReading<ScanJsonBuilder>(text, builder).document()) return scan;
    }
    ScanJsonBuilder builder(scan, text, prefix);
    if (!parse(text, builder)) return std::nullopt;
    return scan;
}

}  // namespace

std::optional<KeyedScan> read_keyed_scan(std::string_view text, std::string_view prefix) {
    // The scanner's form: each profile's numbers read as it is checked, in one flat
    // pass without the general reading's calls per point and number.
    KeyedScan scan;
    if (read_checked(scan, text, prefix, Checked::read)) return scan;
    return read_general(text, prefix);
}

std::optional<KeyedScan> read_keyed_scan_on_demand(std::string_view text, std::string_view prefix) {
    KeyedScan scan;
    if (read_checked(scan, text, prefix, Checked::kept)) return scan;
    return read_general(text, prefix);
}

std::optional<KeyedScan> read_keyed_scan_xz(std::string_view text, std::string_view prefix) {
    KeyedScan scan;
    if (read_checked(scan, text, prefix, Checked::xz)) return scan;
    return read_general(text, prefix);
}

const JsonPoints& KeyedScan::settled(std::size_t position) const {
    if (reads_xz_columns_) throw_xz_alone();
    std::string_view& text = pending_[position];
    if (!text.empty()) {
        JsonPoints points;
        points.reserve(pending_points_[position]);
        read_checked_profile(text, points);
        profiles_[position] = std::move(points);
        text = {};
    }
    return profiles_[position];
}

void KeyedScan::xz_columns(std::size_t position, XzColumns& out) const {
    if (reads_xz_columns_)
        xz_[position].xz_columns(out);
    else
        settled(position).xz_columns(out);
}

std::optional<JsonPoints> read_point_list(std::string_view text) {
    {
        // The scanner's form is checked in one flat pass and its numbers read in a
        // second, as a keyed scan file's profiles are read on demand, without the
        // general reading's calls per point and number.
        JsonPoints points;
        PointListHandler handler(points);
        if (const auto count = QuickReading<PointListHandler>(text, handler).point_list_document()) {
            points.reserve(*count);
            read_checked_profile(text, points);
            return points;
        }
    }
    {
        JsonPoints points;
        PointListHandler handler(points);
        if (QuickReading<PointListHandler>(text, handler).document()) return points;
    }
    JsonPoints points;
    PointListHandler handler(points);
    if (!parse(text, handler)) return std::nullopt;
    return points;
}

}  // namespace tovalux
