/*
 * Turns doubles into the host's repr text and into key texts, reads key texts back, and provides
 * the per-call width table and the node width. float_text builds repr from std::to_chars' shortest
 * round-trip digits, and pa_key and line_key layer python_round over it. WidthTable keeps a vector
 * for insertion order and a hash index from key to position, and store updates both together.
 */
#include "flow/vocabulary.h"

#include "core/decimal_text.h"
#include "core/errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tovalux::flow {

std::string float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";

    // Shortest round-trip digits (the nearest of them on a tie), as the host's repr.
    char buffer[64];
    // Scientific format with no precision gives the shortest digits that read back exactly, e.g.
    // 0.0625 as "6.25e-02".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    // For that example, digits becomes "625" and exponent becomes -2.
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = v < 0 ? "-" : "";
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    // A point of -4 or lower means v is below 1e-4, and above 16 means 1e16 or more: 1e16 prints
    // "1e+16" and 1e-5 prints "1e-05", with a two-digit exponent.
    if (point <= -4 || point > 16) {
        out += digits[0];
        if (count > 1) out += "." + digits.substr(1);
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp_text;
    } else if (point <= 0) {
        // 0.0625 has point -1, giving "0." + "0" + "625".
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
        // 1e15 has digits "1" and point 16, so fifteen zeros follow, then ".0".
        out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
        // 123456789.125 has point 9, which splits "123456789125" into "123456789.125".
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

double key_value(std::string_view text) {
    const auto number = read_decimal(text, DecimalForm::Float, DecimalBlanks::Stripped);
    if (!number) raise(ErrorKind::ValueError, "could not convert string to float: '" + std::string(text) + "'");
    return number->value;
}

std::string pa_key(double value) { return float_text(python_round(value, 3)); }

std::string line_key(int n) { return pa_key(0.02 + 0.002 * n); }

std::string line_key_three_decimals(int n) {
    char text[16];
    // n = 0 gives "0.020" and n = 31 gives "0.082".
    std::snprintf(text, sizeof text, "0.%03d", 20 + 2 * n);
    return text;
}

void WidthTable::store(std::string_view key, double width) {
    // A new key is mapped to the index it is about to take in entries_, keeping index_ and
    // entries_ in step; an existing key only has its width replaced.
    auto [place, inserted] = index_.try_emplace(std::string(key), entries_.size());
    if (inserted)
        entries_.push_back({std::string(key), width});
    else
        entries_[place->second].width = width;
}

const double* WidthTable::find(std::string_view key) const {
    auto place = index_.find(std::string(key));
    // The pointer points into entries_, so it stays valid only until a store adds a new key and
    // the vector may grow.
    return place == index_.end() ? nullptr : &entries_[place->second].width;
}

const WidthTable::Entry& WidthTable::closest(double target) const {
    if (entries_.empty()) raise(ErrorKind::ValueError, "min() arg is an empty sequence");
    const Entry* best = &entries_.front();
    // The loop visits the front entry again; its equal distance fails the strict test, so seeding
    // with it changes nothing.
    double best_distance = std::fabs(best->width - target);
    for (const Entry& entry : entries_) {
        double distance = std::fabs(entry.width - target);
        if (distance < best_distance) {
            best = &entry;
            best_distance = distance;
        }
    }
    return *best;
}

std::optional<double> node_width(const double* xs, std::size_t count) {
    if (count == 0) return std::nullopt;
    double lo = xs[0], hi = xs[0];
    for (std::size_t i = 0; i < count; ++i) {
        const double x = xs[i];
        // A NaN ends the scan at once, since the comparisons below would otherwise pass over it.
        if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
    // A single value leaves lo equal to hi, giving a width of 0.
    return hi - lo;
}

}  // namespace tovalux::flow
