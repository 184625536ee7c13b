/*
 * Builds a ScanDocument from scan text with an iterative reader. `read` pushes a frame for each
 * open object or array, walks the text one character at a time, and hands each finished int, list
 * or dict to `deliver`. `deliver` files it under the parent's last quoted key or among the parent
 * list's pending items. `close_list` packs all-int lists, and runs of equal-length int rows, into
 * the shared int pool rather than into nodes. Depth is counted through the caller's `Nesting`:
 * each `open` and each `read_int_row` enters it, and each close, give-up or failure leaves it.
 */
#include "flow/scan_reader.h"

#include "core/errors.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tovalux::flow {

namespace {

// Characters that the host's str.isdigit() accepts beyond ASCII. Decimal digits come
// in runs of ten, zero first; int() reads them. The other digits (superscripts,
// circled digits, ...) start a number but int() refuses them.
constexpr char32_t kDecimalRunStarts[] = {
    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,   0xCE6,   0xD66,   0xDE6,
    0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,
    0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50,
    0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};
// Each pair is an inclusive first and last code point.
constexpr char32_t kOtherDigitRanges[][2] = {
    {0xB2, 0xB3},     {0xB9, 0xB9},       {0x1369, 0x1371},   {0x19DA, 0x19DA},   {0x2070, 0x2070},
    {0x2074, 0x2079}, {0x2080, 0x2089},   {0x2460, 0x2468},   {0x2474, 0x247C},   {0x2488, 0x2490},
    {0x24EA, 0x24EA}, {0x24F5, 0x24FD},   {0x24FF, 0x24FF},   {0x2776, 0x277E},   {0x2780, 0x2788},
    {0x278A, 0x2792}, {0x10A40, 0x10A43}, {0x10E60, 0x10E68}, {0x11052, 0x1105A}, {0x1F100, 0x1F10A},
};

struct Digit {
    std::size_t length;  // bytes of the character; 0 when it is no digit
    int value;           // -1 for a digit that int() refuses
};

// Decodes one UTF-8 character from its lead byte and continuation bytes; a truncated or malformed
// sequence counts as no digit.
Digit non_ascii_digit(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // Lead bytes C0..DF give 2 bytes, E0..EF give 3 and F0..F7 give 4; continuation bytes (80..BF)
    // and F8..FF give 0, so they are never digits.
    std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > s.size()) return {0, 0};
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (next & 0x3F);
    }
    // upper_bound finds the first run start above cp, so run[-1] is the greatest start not above
    // it; within 10 of it, the digit's value is the offset, e.g. a code point 3 past a run start
    // reads as 3.
    const char32_t* run = std::upper_bound(std::begin(kDecimalRunStarts), std::end(kDecimalRunStarts), cp);
    if (run != std::begin(kDecimalRunStarts) && cp - run[-1] < 10) return {length, static_cast<int>(cp - run[-1])};
    for (const auto& range : kOtherDigitRanges)
        if (cp >= range[0] && cp <= range[1]) return {length, -1};
    return {0, 0};
}

// ASCII digits take the fast path; every other byte below 0x80 is no digit.
inline Digit digit_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') return {1, c - '0'};
    if (c < 0x80) return {0, 0};
    return non_ascii_digit(s, i);
}

// int()'s complaint quotes the text's repr, cut to 200 characters.
[[noreturn]] void refuse_literal(std::string_view text) {
    // Counts characters by skipping continuation bytes, so the cut never splits a UTF-8 sequence;
    // both quotes count toward the 200.
    std::string quoted = "'" + std::string(text) + "'";
    std::size_t characters = 0, cut = 0;
    while (cut < quoted.size() && characters < 200) {
        ++characters;
        ++cut;
        while (cut < quoted.size() && (static_cast<unsigned char>(quoted[cut]) & 0xC0) == 0x80) ++cut;
    }
    raise(ErrorKind::ValueError, "invalid literal for int() with base 10: " + quoted.substr(0, cut));
}

// The number at i (a digit, or "-" before a digit) and the index after its digits.
std::int64_t read_number(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    const bool negative = s[i] == '-';
    std::size_t k = negative ? i + 1 : i;
    std::int64_t value = 0;
    // The loop keeps consuming after a refused digit or an overflow, so i always ends past the
    // whole digit run.
    bool refused = false, overflow = false;
    while (k < s.size()) {
        Digit d = digit_at(s, k);
        if (d.length == 0) break;
        if (d.value < 0) {
            refused = true;
        } else if (!overflow) {
            // Negative numbers are built by subtraction, so the 64-bit minimum is reachable;
            // building the magnitude and then negating it would overflow. Once overflow is set,
            // value stops changing.
            overflow = __builtin_mul_overflow(value, 10, &value) ||
                       (negative ? __builtin_sub_overflow(value, d.value, &value)
                                 : __builtin_add_overflow(value, d.value, &value));
        }
        k += d.length;
    }
    i = k;
    // A refused digit is reported before an overflow in the same number.
    if (refused) refuse_literal(s.substr(start, k - start));
    if (overflow) raise(ErrorKind::OverflowError, "integer in scan text does not fit in 64 bits");
    return value;
}

}  // namespace

// An Int has no length; Rows counts rows, not ints.
std::size_t ScanDocument::size(const Value& value) const {
    switch (value.kind) {
        case Kind::Int: return 0;
        case Kind::Dict: return dicts_[value.first].entries.size();
        default: return value.count;
    }
}

const ScanDocument::Value* ScanDocument::find(const Value& dict, std::string_view key) const {
    const DictData& data = dicts_[dict.first];
    auto place = data.index.find(std::string(key));
    return place == data.index.end() ? nullptr : &nodes_[data.entries[place->second].value];
}

// The check comes before the increment, so a refused enter leaves the count unchanged and needs no
// matching leave.
void NestingLimit::enter() {
    if (levels_ >= max_levels_) raise(ErrorKind::RuntimeError, "maximum recursion depth exceeded");
    ++levels_;
}

// On a failed read, `read` rethrows without clearing frames_, so this reports the reads open at
// the failure.
std::vector<ReaderLevel> ScanReader::open_levels() const {
    std::vector<ReaderLevel> levels;
    for (const Frame& frame : frames_) levels.push_back(frame.dict ? ReaderLevel::parse_dict : ReaderLevel::parse_list);
    return levels;
}

ScanDocument ScanReader::eval_new(std::string_view data) {
    // Compact texts (as the host writes them) are read in place.
    if (!std::memchr(data.data(), '\n', data.size()) && !std::memchr(data.data(), ' ', data.size()))
        return parse_dict(data, 0);
    // Copies only the kept bytes, then shrinks the string to the count written.
    std::string cleaned(data.size(), '\0');
    char* out = cleaned.data();
    for (char c : data)
        if (c != '\n' && c != ' ') *out++ = c;
    cleaned.resize(static_cast<std::size_t>(out - cleaned.data()));
    return parse_dict(cleaned, 0);
}

ScanDocument ScanReader::parse_dict(std::string_view s, std::size_t start) { return read(s, start, true); }

ScanDocument ScanReader::parse_list(std::string_view s, std::size_t start) { return read(s, start, false); }

void IntPool::reserve(std::size_t n) {
    // Remembered so that a later switch to 64 bits reserves the full amount at once.
    reserved_ = n;
    if (wide_)
        wide_values_.reserve(n);
    else
        narrow_values_.reserve(n);
}

void IntPool::push_wide(std::int64_t v) {
    // The first int that needs 64 bits widens the whole pool: [1, 2] followed by 2^40 becomes a
    // wide [1, 2, 2^40]. Swapping with an empty vector frees the 32-bit storage, and every later
    // push goes to the wide values.
    if (!wide_) {
        wide_ = true;
        wide_values_.reserve(std::max(reserved_, narrow_values_.size() + 1));
        wide_values_.assign(narrow_values_.begin(), narrow_values_.end());
        decltype(narrow_values_)().swap(narrow_values_);
    }
    wide_values_.push_back(v);
}

// Only the active vector is resized; read_int_row uses this to drop a partial row.
void IntPool::truncate(std::size_t n) {
    if (wide_)
        wide_values_.resize(n);
    else
        narrow_values_.resize(n);
}

// Sizes the pools once from the text: a scan text holds a few million numbers,
// and growing the pools step by step would copy them over and over.
void ScanReader::reserve(std::string_view s) {
    // Points are folded into their profile's rows as soon as the profile closes, so
    // few nodes live at once; only the ints need room for the whole text.
    // A number starts at a digit after a non-digit; written without a carried
    // state, so that the compiler can count many characters at once.
    auto digit = [&s](std::size_t k) -> std::size_t { return static_cast<unsigned char>(s[k] - '0') < 10; };
    // digit() is 1 or 0 through unsigned wrap-around: bytes below '0' wrap to large values.
    // "12,-3" counts starts at 0 and 4, giving 2. Non-ASCII digits are not counted, so this is
    // only a size hint.
    std::size_t numbers = s.empty() ? 0 : digit(0);
    for (std::size_t k = 1; k < s.size(); ++k) numbers += digit(k) & (1 - digit(k - 1));
    doc_.ints_.reserve(numbers);
    // Capped at 4096; a 20-byte text gives 20 / 4 + 8 = 13.
    const std::size_t open_values = std::min<std::size_t>(4096, s.size() / 4 + 8);
    doc_.nodes_.reserve(open_values);
    pending_.reserve(open_values);
}

ScanDocument::Id ScanReader::new_node(const ScanDocument::Value& value) {
    doc_.nodes_.push_back(value);
    return doc_.nodes_.size() - 1;
}

void ScanReader::open(bool dict) {
    nesting_.enter();
    // items_begin marks where this list's pending items start, so the parent's items below it stay
    // untouched.
    Frame frame{dict, 0, std::string(), pending_.size()};
    if (dict) {
        // The dict's pool slot exists from the opening brace on, so deliver can add entries while
        // it is still open.
        frame.id = doc_.dicts_.size();
        doc_.dicts_.emplace_back();
    }
    frames_.push_back(std::move(frame));
}

ScanDocument::Id ScanReader::close_list(std::size_t items_begin) {
    using Kind = ScanDocument::Kind;
    const std::size_t count = pending_.size() - items_begin;
    const Pending* items = pending_.data() + items_begin;
    // all_int_lists starts false for an empty list, which all_ints (true over no items) turns into
    // an empty IntList.
    bool all_ints = true, all_int_lists = count > 0;
    for (std::size_t k = 0; k < count; ++k) {
        all_ints = all_ints && items[k].is_int;
        all_int_lists = all_int_lists && !items[k].is_int && doc_.nodes_[items[k].node].kind == Kind::IntList;
    }
    ScanDocument::Value value;
    if (all_ints) {
        value.kind = Kind::IntList;
        value.first = doc_.ints_.size();
        value.count = count;
        for (std::size_t k = 0; k < count; ++k) doc_.ints_.push_back(items[k].number);
    } else if (all_int_lists) {
        // The rows closed one after another, so their ints already lie end to end;
        // the row nodes are the newest and are dropped for one node of rows.
        const ScanDocument::Value& row0 = doc_.nodes_[items[0].node];
        // Rows are packed only when the row nodes are the newest, consecutive, of equal length and
        // end to end in the pool. Rows [1,2] and [3,4] at ints 10..13 become Rows with first 10,
        // count 2 and cols 2; any failed check falls back to List.
        bool rows = items[count - 1].node + 1 == doc_.nodes_.size();
        for (std::size_t k = 0; k < count && rows; ++k) {
            const ScanDocument::Value& row = doc_.nodes_[items[k].node];
            rows = items[k].node == items[0].node + k && row.count == row0.count &&
                   row.first == row0.first + k * row0.count;
        }
        if (rows) {
            value.kind = Kind::Rows;
            value.first = row0.first;
            value.count = count;
            value.cols = row0.count;
            // Dropping the newest row nodes is safe because the check above proved nothing was
            // created after them; the Rows node then reuses items[0]'s id.
            doc_.nodes_.resize(items[0].node);
        }
    }
    if (!all_ints && value.kind != Kind::Rows) {
        value.kind = Kind::List;
        value.first = doc_.items_.size();
        value.count = count;
        for (std::size_t k = 0; k < count; ++k) {
            ScanDocument::Id id = items[k].node;
            // Ints in a mixed list get their own Int nodes only here, when the list closes.
            if (items[k].is_int) id = new_node({Kind::Int, items[k].number, 0, 0, 0});
            doc_.items_.push_back(id);
        }
    }
    // Pops exactly this list's items from pending_.
    pending_.resize(items_begin);
    return new_node(value);
}

void ScanReader::deliver(const Pending& value) {
    // With no open frame, the value is the outermost read's result.
    if (frames_.empty()) {
        result_ = value.node;
        return;
    }
    Frame& parent = frames_.back();
    if (!parent.dict) {
        pending_.push_back(value);
        return;
    }
    ScanDocument::Id node = value.node;
    if (value.is_int) node = new_node({ScanDocument::Kind::Int, value.number, 0, 0, 0});
    ScanDocument::DictData& dict = doc_.dicts_[parent.id];
    // A repeated key replaces the earlier value in its original position, so insertion order
    // follows the first occurrence. The key persists in the frame, so a second value with no new
    // key also overwrites.
    auto [place, inserted] = dict.index.try_emplace(parent.key, dict.entries.size());
    if (inserted)
        dict.entries.push_back({parent.key, node});
    else
        dict.entries[place->second].value = node;
}

bool ScanReader::read_int_row(std::string_view s, std::size_t& i) {
    const std::size_t n = s.size();
    const std::size_t first = doc_.ints_.size();
    // The row counts as one nested level, as the general path would, so the depth limit applies in
    // the same way.
    nesting_.enter();  // the nested read the rules open here
    auto give_up = [&] {
        doc_.ints_.truncate(first);
        nesting_.leave();
        return false;
    };
    std::size_t k = i + 1;
    for (;;) {
        // Text ending before "]" gives up, leaving the general path to treat the end of the text
        // as a close.
        if (k >= n) return give_up();
        const char c = s[k];
        if (c == ']') break;
        if (c == ',') {
            ++k;
            continue;
        }
        const bool negative = c == '-';
        std::size_t d = negative ? k + 1 : k;
        const std::size_t digits_start = d;
        std::int64_t value = 0;
        while (d < n && s[d] >= '0' && s[d] <= '9') {
            // Eighteen decimal digits always fit in 64 bits; a nineteenth hands the number to
            // read_number's overflow checks.
            if (d - digits_start == 18) return give_up();  // more digits than surely fit
            value = value * 10 + (s[d++] - '0');
        }
        // No digits, or a byte that may be a digit of another script.
        if (d == digits_start || (d < n && static_cast<unsigned char>(s[d]) >= 0x80)) return give_up();
        // Empty items between commas are skipped, so "[1,,2]" reads as [1, 2].
        doc_.ints_.push_back(negative ? -value : value);
        k = d;
    }
    nesting_.leave();
    // The row is an IntList that starts at first and holds every int pushed since.
    ScanDocument::Value row{ScanDocument::Kind::IntList, 0, first, doc_.ints_.size() - first, 0};
    i = k + 1;
    deliver({false, 0, new_node(row)});
    return true;
}

ScanDocument ScanReader::read(std::string_view s, std::size_t start, bool dict) {
    doc_ = ScanDocument();
    frames_.clear();
    pending_.clear();
    std::size_t i = start;
    const std::size_t n = s.size();
    // min keeps a start past the end from slicing out of range.
    reserve(s.substr(std::min(start, n)));
    try {
        open(dict);
        while (!frames_.empty()) {
            // The end of the text closes every open frame in turn, as a closing bracket would,
            // with no error.
            bool closes = i >= n;
            if (!closes) {
                const char c = s[i];
                Frame& top = frames_.back();
                if (top.dict) {
                    if (c == '}') {
                        closes = true;
                        ++i;
                    } else if (c == '"') {
                        // The host would restart from the text's start here and never
                        // end; a key must have its closing quote.
                        std::size_t end = s.find('"', i + 1);
                        if (end == std::string_view::npos) raise(ErrorKind::ValueError, "unpaired quote in scan text");
                        // The key stays on the frame until the next quoted key replaces it.
                        top.key.assign(s.data() + i + 1, end - i - 1);
                        i = end + 1;
                        continue;
                    } else if (c == '[') {
                        ++i;
                        open(false);
                        continue;
                    }
                } else {
                    if (c == ']') {
                        closes = true;
                        ++i;
                    } else if (c == '[' || c == '{') {
                        // If the row fast path gives up, i is unchanged and the list opens through
                        // the general path.
                        if (c == '[' && read_int_row(s, i)) continue;
                        ++i;
                        open(c == '{');
                        continue;
                    }
                }
                if (!closes) {
                    bool number = digit_at(s, i).length > 0;
                    if (!number && c == '-') {
                        // A trailing "-" indexes one past the end, as the host's reader would.
                        if (i + 1 >= n) raise(ErrorKind::IndexError, "string index out of range");
                        number = digit_at(s, i + 1).length > 0;
                    }
                    if (number) {
                        std::int64_t value = read_number(s, i);
                        deliver({true, value, 0});
                    } else {
                        // Every other character (colons, commas, letters, quotes inside lists) is
                        // passed over.
                        ++i;
                    }
                    continue;
                }
            }
            Frame frame = std::move(frames_.back());
            frames_.pop_back();
            nesting_.leave();
            // A dict's node only points at its pool slot; a list is built from its pending items.
            ScanDocument::Id node =
                frame.dict ? new_node({ScanDocument::Kind::Dict, 0, frame.id, 0, 0}) : close_list(frame.items_begin);
            deliver({false, 0, node});
        }
    } catch (...) {
        // One leave per frame still open brings the Nesting count back to its value before the
        // read; frames_ is kept for open_levels.
        for (std::size_t k = 0; k < frames_.size(); ++k) nesting_.leave();
        throw;
    }
    doc_.root_ = result_;
    return std::move(doc_);
}

}  // namespace tovalux::flow
