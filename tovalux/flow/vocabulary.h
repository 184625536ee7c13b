// The words every flow analysis shares: the pressure-advance key of a printed test
// line, the width table keyed by it, the x window (node) in which a line is
// measured, and the width measured there.
#pragma once

#include "core/numeric.h"  // python_round, which the keys are made with

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovalux::flow {

// ---- host number texts ---------------------------------------------------------

// str(v) / repr(v) of a host float: the shortest text that reads back as v,
// fixed notation between 1e-4 and 1e16 with at least one digit after the point,
// "inf", "-inf", "nan" otherwise as the host spells them.
std::string float_text(double v);

// float(text) for a key text (a plain decimal, the host's white space around it
// allowed); ValueError "could not convert string to float: '...'" for any other text.
double key_value(std::string_view text);

// ---- PA_key ------------------------------------------------------------------------

// The pattern prints 32 test lines, line n carrying the value 0.020 + 0.002 * n; the
// first 16 are measured in node 1 of a profile, the last 16 in node 2.
inline constexpr int kLineCount = 32;
inline constexpr int kLinesPerNode = 16;

// Every form reads a key back with float() before testing it against this range.
inline constexpr double kLowestKeyValue = 0.02;
inline constexpr double kHighestKeyValue = 0.082;

// Fallback keys: the parser-based form and line selection answer "0.04", the
// matrix form "0.041" (which names no printed line).
inline constexpr std::string_view kFallbackKey = "0.04";
inline constexpr std::string_view kMatrixFallbackKey = "0.041";

// The short key of a value as the forms make it by formula: str(round(v, 3)).
// The rounding is what turns 0.02 + 9 * 0.002 (0.038000000000000006) into "0.038".
std::string pa_key(double value);

// The short key of test line n (0 <= n < 32): "0.02", "0.022", ..., "0.03", ..., "0.082".
std::string line_key(int n);

// The three-decimal key of test line n that line selection writes: "0.020" ... "0.082".
std::string line_key_three_decimals(int n);

// ---- PA: the width table ---------------------------------------------------------

// One call's table from key to measured width, in insertion order. Storing under a
// key already present replaces the width and keeps the key's first place; the order
// decides ties in the closest-width choice.
class WidthTable {
public:
    struct Entry {
        std::string key;
        double width;
    };

    void store(std::string_view key, double width);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // The width under `key`, or null.
    const double* find(std::string_view key) const;

    // min() over the entries by abs(width - target): the first entry whose distance
    // no later entry beats strictly. A NaN distance is never smaller, so a first
    // entry at NaN distance stays chosen. An empty table raises ValueError
    // "min() arg is an empty sequence", as min() does.
    const Entry& closest(double target) const;

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// ---- node and node_width ---------------------------------------------------------

// A strict x window lo < x < hi of one profile in which one test line is gathered.
struct Node {
    double lo;
    double hi;
    constexpr bool contains(double x) const { return lo < x && x < hi; }
};

// max(x) - min(x) over the gathered x values as numpy's max and min give them (a NaN
// anywhere makes the width NaN); one value gives 0. Nothing when the node is empty:
// the forms that catch the failing max() store the int 0 instead, the matrix form
// fails its call.
std::optional<double> node_width(const double* xs, std::size_t count);
inline std::optional<double> node_width(const std::vector<double>& xs) { return node_width(xs.data(), xs.size()); }

}  // namespace tovalux::flow
