// The lenient reader of scan texts that the parser-based flow form uses instead of a
// JSON library: it knows objects, arrays, quoted keys and integers and passes over
// every other character. `eval_new`, `parse_dict` and `parse_list` keep the rules of
// the three nested reader functions of `flow_detection_new`; the reader is iterative,
// so nesting is bounded by the caller's `Nesting`, never by the machine stack.
#pragma once

#include "core/reused_storage.h"

#include <cstddef>
#include <cstdint>
#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovalux::flow {

// The ints a reader read, in the order read: 32 bits each while every one fits (the
// scanner writes whole thousandths of a millimetre), which holds a profile in less
// room than its text; 64 bits each from the first that does not. A file's worth: in
// the module's reused storage.
class IntPool {
public:
    // The ints from one position on.
    class View {
    public:
        // Ints of 64 bits held elsewhere.
        View(const std::int64_t* wide) : narrow_(nullptr), wide_(wide) {}
        std::int64_t operator[](std::size_t k) const { return narrow_ ? narrow_[k] : wide_[k]; }
        View operator+(std::size_t k) const { return narrow_ ? View(narrow_ + k, nullptr) : View(nullptr, wide_ + k); }

    private:
        friend class IntPool;
        View(const std::int32_t* narrow, const std::int64_t* wide) : narrow_(narrow), wide_(wide) {}
        const std::int32_t* narrow_;
        const std::int64_t* wide_;
    };

    std::size_t size() const { return wide_ ? wide_values_.size() : narrow_values_.size(); }
    View at(std::size_t first) const {
        return wide_ ? View(nullptr, wide_values_.data() + first) : View(narrow_values_.data() + first, nullptr);
    }
    void reserve(std::size_t n);
    void push_back(std::int64_t v) {
        if (!wide_ && v >= INT32_MIN && v <= INT32_MAX) return narrow_values_.push_back(static_cast<std::int32_t>(v));
        push_wide(v);
    }
    // Drops the ints from `n` on.
    void truncate(std::size_t n);

private:
    void push_wide(std::int64_t v);

    bool wide_ = false;
    std::size_t reserved_ = 0;
    std::vector<std::int32_t, ReusedAllocator<std::int32_t>> narrow_values_;
    std::vector<std::int64_t, ReusedAllocator<std::int64_t>> wide_values_;
};

// What the reader built: ints, lists and dicts (str keys, insertion order), held in
// flat pools. Lists of ints and lists of equal-length int lists (the points of a
// profile) are kept as contiguous ints, so a profile costs no node per number.
class ScanDocument {
public:
    enum class Kind : std::uint8_t {
        Int,      // `number`
        IntList,  // a list of `count` ints (also the empty list)
        Rows,     // a list of `count` lists of `cols` ints each, row after row
        List,     // any other list: `count` item ids
        Dict,     // a dict: entries in insertion order
    };
    using Id = std::size_t;
    struct Value {
        Kind kind = Kind::Int;
        std::int64_t number = 0;
        std::size_t first = 0;  // into the int, item or dict pool
        std::size_t count = 0;
        std::size_t cols = 0;
    };
    struct Entry {
        std::string key;
        Id value;
    };

    // The value that the read returned (a dict for eval_new and parse_dict).
    Id root() const { return root_; }

    const Value& operator[](Id id) const { return nodes_[id]; }
    // len() of a list or dict.
    std::size_t size(const Value& value) const;
    // IntList and Rows: the ints, row after row.
    IntPool::View ints(const Value& value) const { return ints_.at(value.first); }
    // List: the item ids.
    const Id* items(const Value& value) const { return items_.data() + value.first; }
    // Dict: the entries in insertion order; lookup by key.
    const std::vector<Entry>& entries(const Value& dict) const { return dicts_[dict.first].entries; }
    const Value* find(const Value& dict, std::string_view key) const;

private:
    friend class ScanReader;
    struct DictData {
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> index;
    };

    std::vector<Value> nodes_;
    IntPool ints_;
    std::vector<Id> items_;
    std::vector<DictData> dicts_;
    Id root_ = 0;
};

// How deep the reader may nest. `enter` runs before each nested read starts (the
// outermost one included) and may throw to refuse it; `leave` after each one ends.
class Nesting {
public:
    virtual ~Nesting() = default;
    virtual void enter() = 0;
    virtual void leave() noexcept = 0;
};

// A fixed bound on the number of open reads: beyond it the read fails with the
// host's message for runaway recursion (RuntimeError kind, as RecursionError is one).
class NestingLimit final : public Nesting {
public:
    explicit NestingLimit(std::size_t max_levels) : max_levels_(max_levels) {}
    void enter() override;
    void leave() noexcept override { --levels_; }

private:
    std::size_t max_levels_;
    std::size_t levels_ = 0;
};

// The reader function that a read was inside of.
enum class ReaderLevel : std::uint8_t { parse_dict, parse_list };

// Errors a read raises (tovalux::Error): IndexError "string index out of range" for a
// "-" that ends the text; ValueError "unpaired quote in scan text" for a key whose
// closing quote never comes; ValueError "invalid literal for int() with base 10: ..."
// for digits that int() does not read (superscripts and the like); OverflowError for
// an integer beyond 64 bits; whatever `Nesting::enter` throws.
class ScanReader {
public:
    explicit ScanReader(Nesting& nesting) : nesting_(nesting) {}

    // Drops every line feed and blank, then reads one object from index 0; anything
    // after its closing brace is never read.
    ScanDocument eval_new(std::string_view data);
    // The reads themselves, on an already cleaned text `s` from `start` (just after
    // the opening bracket, or index 0 for the outermost object).
    ScanDocument parse_dict(std::string_view s, std::size_t start);
    ScanDocument parse_list(std::string_view s, std::size_t start);

    // After a failed read: the reads that were open, outermost first.
    std::vector<ReaderLevel> open_levels() const;

private:
    struct Frame {
        bool dict;
        std::size_t id;           // dict frames: the dict pool index
        std::string key;          // dict frames: where the next value goes
        std::size_t items_begin;  // list frames: first pending item
    };
    struct Pending {
        bool is_int;
        std::int64_t number;
        ScanDocument::Id node;
    };

    ScanDocument read(std::string_view s, std::size_t start, bool dict);
    // In a list, at "[": a list of nothing but ASCII ints and commas ("[12,-3,4]",
    // the points of a scan) read in one go into the node the rules give it, with
    // i after its "]". False, with nothing read, for any other list.
    bool read_int_row(std::string_view s, std::size_t& i);
    void reserve(std::string_view s);
    void open(bool dict);
    ScanDocument::Id close_list(std::size_t items_begin);
    ScanDocument::Id new_node(const ScanDocument::Value& value);
    void deliver(const Pending& value);

    Nesting& nesting_;
    ScanDocument doc_;
    std::vector<Frame> frames_;
    std::vector<Pending> pending_;
    ScanDocument::Id result_ = 0;
};

}  // namespace tovalux::flow
