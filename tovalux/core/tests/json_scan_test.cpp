/*
 * Tests the JSON scan readers. read_keyed_scan maps keys of the form prefix plus index to point
 * profiles, and read_point_list reads a bare list of three-number points. The on-demand reader and
 * the x-and-z reader must agree with the whole reading. Every number must have the bits and the
 * int-or-float kind of the host's reading, found with strtoll and strtod and compared with memcmp,
 * so that negative zero counts. Any text the readers cannot be sure of makes each reader return an
 * empty result, from malformed JSON to NaN, nulls, ints past 2**53 and lone surrogates.
 */
#include "core/json_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovalux {
namespace {

TEST(JsonScan, ReadsProfilesByIndexWhateverTheKeyOrder) {
    // Only table0 and table1 take indices, and "x" is counted as a key with index -1. 6e2 reads as
    // 600 but not as an int, since it has an exponent.
    auto scan = read_keyed_scan(R"({"table1": [[1, 2, 3]], "x": [], "table0": [[-4, 5.5, 6e2], [7,8,9]]})", "table");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->key_count(), 3u);
    // find(i) gives the profile of index i, or nothing when no key has that index.
    ASSERT_TRUE(scan->find(0) && scan->find(1));
    EXPECT_FALSE(scan->find(2));
    const JsonPoints& p0 = *scan->find(0);
    ASSERT_EQ(p0.size(), 2u);
    EXPECT_EQ(p0.points()[0], (Point{-4, 5.5, 600}));
    // is_int(i, j) tells whether coordinate j of point i was written as an int: -4 was, 5.5 and
    // 6e2 were not, and 9 in the second point was.
    EXPECT_TRUE(p0.is_int(0, 0));
    EXPECT_FALSE(p0.is_int(0, 1));
    EXPECT_FALSE(p0.is_int(0, 2));
    EXPECT_TRUE(p0.is_int(1, 2));
    EXPECT_EQ(scan->keys()[1].text, "x");
    EXPECT_EQ(scan->keys()[1].index, -1);
}

TEST(JsonScan, KeyGivenTwiceKeepsItsFirstPlaceAndLastValue) {
    // The fourth key is scan1 spelled with an escape, so it repeats the second key. Two keys
    // remain, and scan0 keeps its first place but takes the later value [[2,2,2]].
    auto scan = read_keyed_scan(R"({"scan0": [[1,1,1]], "scan1": [], "scan0": [[2,2,2]], "\u0073can1": []})", "scan");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->key_count(), 2u);
    EXPECT_EQ(scan->keys()[0].text, "scan0");
    EXPECT_EQ(scan->find(0)->points()[0], (Point{2, 2, 2}));
}

TEST(JsonScan, KeysOfAnotherFormAreOnlyCounted) {
    auto scan = read_keyed_scan(
        R"({"table01": [], "table+1": [], "table": [], "scan1": [], "table99999999999999999999": []})", "table");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->key_count(), 5u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(scan->find(i));
}

TEST(JsonScan, NumbersAsTheHostReadsThem) {
    auto points = read_point_list(
        "[[0.1, 1e-7, -0], [9007199254740992, 2147483648, -2147483649], [1.7976931348623157e308, 5e-324, -0.0]]");
    ASSERT_TRUE(points);
    EXPECT_EQ(points->value(0, 0), 0.1);
    EXPECT_EQ(points->value(0, 1), 1e-7);
    EXPECT_TRUE(points->is_int(0, 2));
    EXPECT_FALSE(std::signbit(points->value(0, 2)));
    EXPECT_EQ(points->value(1, 0), 9007199254740992.0);
    EXPECT_EQ(points->value(1, 2), -2147483649.0);
    EXPECT_TRUE(points->is_int(1, 1));
    EXPECT_EQ(points->value(2, 0), 1.7976931348623157e308);
    EXPECT_EQ(points->value(2, 1), 5e-324);
    EXPECT_TRUE(std::signbit(points->value(2, 2)));
    EXPECT_FALSE(points->is_int(2, 2));
}

TEST(JsonScan, SmallIntsStayCompactUntilAFloatComes) {
    // 5.0 is a float even though its value is whole, and the ints around it keep their int kind.
    auto points = read_point_list("[[1, 2, 3], [4, 5.0, 6]]");
    ASSERT_TRUE(points);
    EXPECT_TRUE(points->is_int(0, 0) && points->is_int(0, 2) && points->is_int(1, 0) && points->is_int(1, 2));
    EXPECT_FALSE(points->is_int(1, 1));
    EXPECT_EQ(points->points()[1], (Point{4, 5, 6}));
}

// Scan files write most numbers as short ints or fractions, which the reader takes
// in one step: each must be what the host's correctly rounded reading gives.
TEST(JsonScan, ShortIntsAndFractionsAsTheHostReadsThem) {
    // A fixed seed, so a failing number comes back on every run.
    std::mt19937_64 random(28);
    std::string text = "[";
    std::vector<std::string> numbers;
    for (int i = 0; i < 60000; ++i) {
        // fraction is the number of decimals, 0 to 16. With decimals the total runs from fraction
        // + 1 to 18 digits: fraction 9 gives 1 to 9 digits before the point. Without decimals an
        // int has 1 to 15 digits.
        const int fraction = static_cast<int>(random() % 17);
        const int digits = fraction + (fraction ? 1 + static_cast<int>(random() % (18 - fraction))
                                                : 1 + static_cast<int>(random() % 15));
        std::string number = random() % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            // The point goes before the last fraction digits: with digits 5 and fraction 2 it
            // comes before d = 3, as in 123.45.
            if (d == digits - fraction) number += '.';
            // Only an integer part of two or more digits gets a nonzero lead, so 0.5 keeps its
            // zero but 05 never appears.
            const bool lead = d == 0 && digits - fraction > 1;  // no leading zero before other digits
            number += static_cast<char>('0' + (lead ? 1 + random() % 9 : random() % 10));
        }
        numbers.push_back(number);
    }
    // Edge numbers: around the 32-bit limits, at 2**53, negative zero, and fractions of 15 to 17
    // significant digits.
    for (const char* edge : {"999999999", "1000000000", "2147483647", "-2147483648", "2147483648", "4294967296",
                             "9007199254740992", "-9007199254740992", "0.0", "-0.0", "0.000000000000001",
                             "999999999999999.9", "99999999999999.99", "123456789012345.6", "0.30000000000000004"})
        numbers.push_back(edge);
    while (numbers.size() % 3) numbers.push_back("0");
    for (std::size_t i = 0; i < numbers.size(); i += 3)
        text += std::string(i ? "," : "") + "[" + numbers[i] + "," + numbers[i + 1] + ", " + numbers[i + 2] + "]";
    auto points = read_point_list(text + "]");
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), numbers.size() / 3);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // An int is the host's int (no negative zero), a fraction its correctly rounded float.
        const bool is_int = numbers[i].find('.') == std::string::npos;
        // An int goes through strtoll and then to double, so "-0" gives +0.0; a fraction goes
        // through strtod, correctly rounded.
        const double expected = is_int ? static_cast<double>(std::strtoll(numbers[i].c_str(), nullptr, 10))
                                       : std::strtod(numbers[i].c_str(), nullptr);
        const double got = points->value(i / 3, static_cast<int>(i % 3));
        // memcmp compares bits, so -0.0 and 0.0 differ here, where == would take them as equal.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << numbers[i];
        ASSERT_EQ(points->is_int(i / 3, static_cast<int>(i % 3)), is_int) << numbers[i];
    }
}

// A scanner's numbers: ints and fractions of a few decimals, kept as ints scaled to
// the most decimals seen until one does not fit 32 bits. Each entry must still be
// what the host reads, in every reading and in the x and z columns, whatever order
// the scales, a negative zero and the overflows come in.
TEST(JsonScan, ScaledFractionsAsTheHostReadsThem) {
    std::mt19937_64 random(41);
    std::vector<std::vector<std::string>> profiles = {
        {"1", "2", "3", "-7994.9", "100000", "24997"},     // the first fraction after ints
        {"0.5", "7", "8", "1.25", "9", "10.125"},           // more decimals, twice
        {"1.5", "2", "-0.0", "4.5", "0.0", "-0"},           // a negative zero: doubles from there
        {"300000000", "1", "2", "0.1", "3", "4"},           // an int the scale would overflow
        {"1.1", "2", "3", "2147483.648", "5", "6"},         // digits that do not fit once scaled
        {"-2147483648", "1", "2", "0.5", "3", "4"},         // the least int, then a fraction
        {"1.000000001", "214", "3", "1", "2", "3"},         // nine decimals
        {"0.1", "214748364", "215", "-214748364", "1", "2"},  // ints at the scaled limit and past it
    };
    for (int p = 0; p < 40; ++p) {
        std::vector<std::string> numbers;
        for (int i = 0; i < 300; ++i) {
            // Three of four numbers are ints; the rest take 1 to 1 + p % 4 decimals, so the
            // generated profiles differ in how many decimals they mix.
            const int decimals = random() % 4 ? 0 : 1 + static_cast<int>(random() % (1 + p % 4));
            std::string number = (random() % 2 ? "-" : "") + std::to_string(random() % 1000000);
            // The first decimal is random and the rest are 5s: -123 with 3 decimals becomes
            // -123.755, for example.
            if (decimals) number += "." + std::to_string(random() % 10).substr(0, 1) + std::string(decimals - 1, '5');
            numbers.push_back(number);
        }
        profiles.push_back(numbers);
    }
    for (const auto& numbers : profiles) {
        std::string list = "[";
        for (std::size_t i = 0; i < numbers.size(); i += 3)
            list += (i ? ",[" : "[") + numbers[i] + ", " + numbers[i + 1] + "," + numbers[i + 2] + "]";
        list += "]";
        // The same list, wrapped as table0 for the keyed readers.
        const std::string keyed = "{\"table0\": " + list + "}";
        const auto from_list = read_point_list(list);
        const auto whole = read_keyed_scan(keyed, "table");
        const auto on_demand = read_keyed_scan_on_demand(keyed, "table");
        const auto xz = read_keyed_scan_xz(keyed, "table");
        ASSERT_TRUE(from_list && whole && on_demand && xz) << list;
        // The x-and-z reading is checked through its columns alone, below.
        const JsonPoints* readings[] = {&*from_list, whole->find(0), on_demand->find(0)};
        XzColumns columns;
        xz->xz_columns(0, columns);
        for (std::size_t e = 0; e < numbers.size(); ++e) {
            const bool is_int = numbers[e].find('.') == std::string::npos;
            const double expected = is_int ? static_cast<double>(std::strtoll(numbers[e].c_str(), nullptr, 10))
                                           : std::strtod(numbers[e].c_str(), nullptr);
            const std::size_t i = e / 3;
            const int j = static_cast<int>(e % 3);
            for (const JsonPoints* points : readings) {
                const double got = points->value(i, j);
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << numbers[e] << " in " << list;
                ASSERT_EQ(points->is_int(i, j), is_int) << numbers[e] << " in " << list;
                // points() must hold the same bits as value(i, j) for each coordinate.
                const Point point = points->points()[i];
                const double from_points = j == 0 ? point.x : j == 1 ? point.y : point.z;
                ASSERT_EQ(std::memcmp(&from_points, &expected, sizeof got), 0) << numbers[e];
            }
            // The columns hold x and z only, so y is skipped.
            if (j != 1) {
                const double got = j == 0 ? columns.xs[i] : columns.zs[i];
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << numbers[e] << " in " << list;
            }
        }
    }
}

// A text every reader must refuse; why names the case in the failure message.
struct Uncertain {
    const char* why;
    std::string text;
};

class GivesUp : public testing::TestWithParam<Uncertain> {};

// Each of the three readers must return an empty result for the same text.
TEST_P(GivesUp, OnKeyedAndListFiles) {
    EXPECT_FALSE(read_keyed_scan(GetParam().text, "table")) << GetParam().why;
    EXPECT_FALSE(read_keyed_scan_on_demand(GetParam().text, "table")) << GetParam().why;
    EXPECT_FALSE(read_point_list(GetParam().text)) << GetParam().why;
}

// The NUL case is built with an explicit length of 11, so that the NUL and the bracket after it
// are part of the text.
INSTANTIATE_TEST_SUITE_P(
    JsonScan, GivesUp,
    testing::Values(Uncertain{"empty", ""}, Uncertain{"blank", " \n"}, Uncertain{"truncated", R"({"table0": [[1,2,3])"},
                    Uncertain{"trailing data", "[[1,2,3]] x"}, Uncertain{"NaN", "[[NaN,1,2]]"},
                    Uncertain{"Infinity", R"({"table0": [[-Infinity,1,2]]})"},
                    Uncertain{"null profile", R"({"table0": null})"}, Uncertain{"null coordinate", "[[null,1,2]]"},
                    Uncertain{"string coordinate", R"([["1",1,2]])"}, Uncertain{"bool", "[[true,1,2]]"},
                    Uncertain{"short point", "[[1,2]]"}, Uncertain{"long point", R"({"table0": [[1,2,3,4]]})"},
                    Uncertain{"flat list", "[1,2,3]"}, Uncertain{"nested object", R"({"table0": [{"a": 1}]})"},
                    Uncertain{"int beyond 2**53", "[[9007199254740993,0,0]]"},
                    Uncertain{"int beyond 64 bits", "[[123456789012345678901234567890,0,0]]"},
                    Uncertain{"float overflow", "[[1e400,0,0]]"}, Uncertain{"BOM", "\xEF\xBB\xBF[[1,2,3]]"},
                    Uncertain{"NUL after the value", std::string("[[1,2,3]]\0]", 11)},
                    Uncertain{"leading zero", "[[01,2,3]]"}, Uncertain{"plus sign", "[[+1,2,3]]"},
                    Uncertain{"leading zero fraction", "[[01.5,2,3]]"}, Uncertain{"bare point", "[[1.,2,3]]"},
                    Uncertain{"point first", "[[.5,2,3]]"}, Uncertain{"lone minus", "[[-,2,3]]"},
                    Uncertain{"trailing comma", R"({"table0": [[1,2,3],]})"}, Uncertain{"two points", "[[1.5.2,2,3]]"},
                    Uncertain{"bare number", "5"}, Uncertain{"lone surrogate key", R"({"\ud800": []})"},
                    Uncertain{"lone low surrogate key", R"({"\udc00": []})"},
                    Uncertain{"last low surrogate key", R"({"table0": [], "a\udfff": []})"},
                    Uncertain{"reversed surrogate pair key", R"({"\udc00\ud800": []})"}));

TEST(JsonScan, KeyEscapesThatMakeCharactersAreRead) {
    auto scan = read_keyed_scan(R"({"\ud800\udc00": [], "\u00e4\u0000": [], "\u0074able1": [[1, 2, 3]]})", "table");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->keys()[0].text, "\xF0\x90\x80\x80");
    EXPECT_EQ(scan->keys()[1].text, std::string("\xC3\xA4\0", 3));
    ASSERT_TRUE(scan->find(1));
    EXPECT_EQ(scan->find(1)->points()[0], (Point{1, 2, 3}));
}

// Reading profiles on demand gives what the whole reading gives, whichever profile
// is asked for first: keys, positions, emptiness, every value's bits and kind, and
// the x and z columns alone, from the read profile. So does the reading of x and z
// alone as the text is checked, where it holds them; its profiles are not there.
TEST(JsonScan, OnDemandAndXzReadingsGiveTheWholeReading) {
    // Profiles of random numbers: `plain` ones the reader takes in one step (ints of up
    // to 15 digits, fractions of up to 9 + 9 digits and 15 in all), others up to 15
    // digits anywhere.
    std::mt19937_64 random(6);
    // Builds 40 keys, table0 to table39, each a profile of 50 three-number points.
    auto profiles = [&](bool plain) {
        std::string text = "{";
        for (int p = 0; p < 40; ++p) {
            text += (p ? ", \"table" : "\"table") + std::to_string(p) + "\":[";
            for (int i = 0; i < 50; ++i) {
                text += i ? ",[" : "[";
                for (int j = 0; j < 3; ++j) {
                    const int digits = 1 + static_cast<int>(random() % 15);
                    int fraction = static_cast<int>(random() % digits);
                    // For plain profiles the decimals are clamped so that neither side of the
                    // point has more than 9 digits. For example, digits 15 and fraction 3 give
                    // max(6, 3) = 6 decimals and 9 digits before the point.
                    if (plain && fraction) fraction = std::max(digits - 9, std::min(fraction, 9));
                    std::string number = random() % 2 ? "-" : "";
                    for (int d = 0; d < digits; ++d) {
                        if (fraction && d == digits - fraction) number += '.';
                        const bool lead = d == 0 && digits - fraction > 1;
                        number += static_cast<char>('0' + (lead ? 1 + random() % 9 : random() % 10));
                    }
                    text += (j ? ", " : "") + number;
                }
                text += "]";
            }
            text += "]";
        }
        return text + "}";
    };
    // Besides the random texts, these cover whitespace everywhere, repeated keys, an exponent, 16
    // digits, long fractions, an escaped key, keys without an index and the empty object.
    const std::vector<std::string> texts = {
        profiles(true),
        profiles(false),
        R"({"table1": [[1, 2, 3]], "x": [], "table0": [[-4, 5.5, 6], [7,8,9]]})",
        "{ \"table0\" : [ ] , \"table2\":[\n\t[ 1 ,2 , -0 ] ,[1.25,-0.0,3]\r] }",
        R"({"table0": [[1,1,1]], "table1": [], "table0": [[2.5,2,2]], "table1": [[3,3,3]]})",
        R"({"table0": [[1e2, 2, 3]], "table1": [[1, 2, 3]]})",                      // an exponent
        R"({"table0": [[1234567890123456, 2, 3]], "table1": [[1, 2, 3]]})",         // 16 digits
        R"({"table0": [[1.1234567890, 2, 3]], "table1": [[1234567890.5, 2, 3]]})",  // long fractions
        R"({"table0": [[1, 2, 3]], "\u0074able1": [[4, 5, 6]]})",                   // an escape
        R"({"table01": [], "table": [[1,2,3]], "scan1": [[1,2,3]]})",
        "{}",
    };
    // Checks for empty first, because data() of an empty vector may be null and memcmp with a null
    // pointer is undefined even for size 0.
    auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    };
    // The expected columns are the profile's value(i, 0) and value(i, 2), row by row.
    auto same_columns = [&](const XzColumns& c, const JsonPoints& points) {
        XzColumns expected;
        for (std::size_t i = 0; i < points.size(); ++i) {
            expected.xs.push_back(points.value(i, 0));
            expected.zs.push_back(points.value(i, 2));
        }
        return same_bits(c.xs, expected.xs) && same_bits(c.zs, expected.zs);
    };
    for (const std::string& text : texts) {
        const auto whole = read_keyed_scan(text, "table");
        // Three passes: the on-demand reader going forwards, the on-demand reader going backwards,
        // and the x-and-z reader going forwards.
        for (auto [backwards, xz] : {std::pair(false, false), std::pair(true, false), std::pair(false, true)}) {
            const auto on_demand = xz ? read_keyed_scan_xz(text, "table") : read_keyed_scan_on_demand(text, "table");
            ASSERT_TRUE(whole && on_demand) << text;
            // The scanner's form is read as it is checked.
            if (xz && &text == &texts[0]) {
                ASSERT_TRUE(on_demand->reads_xz_columns());
            }
            ASSERT_EQ(on_demand->key_count(), whole->key_count());
            // Goes two indices past the number of keys, so that indices with no key are asked for
            // too and both readers must agree on them.
            const std::size_t n = whole->keys().size() + 2;
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t i = backwards ? n - 1 - k : k;
                ASSERT_EQ(on_demand->position(i), whole->position(i)) << text;
                // A negative position means no key has this index, so there is no profile to
                // compare.
                if (whole->position(i) < 0) continue;
                const auto at = static_cast<std::size_t>(whole->position(i));
                EXPECT_EQ(on_demand->empty_at(at), whole->empty_at(at)) << text;
                EXPECT_EQ(on_demand->empty_at(at), whole->profile(at).empty()) << text;
                // Going backwards, columns asked for after the profile.
                if (backwards) on_demand->profile(at);
                XzColumns columns;
                on_demand->xz_columns(at, columns);
                EXPECT_TRUE(same_columns(columns, whole->profile(at))) << text;
                whole->xz_columns(at, columns);
                EXPECT_TRUE(same_columns(columns, whole->profile(at))) << text;
            }
            for (std::size_t k = 0; k < whole->keys().size(); ++k) {
                EXPECT_EQ(on_demand->keys()[k].text, whole->keys()[k].text);
                EXPECT_EQ(on_demand->keys()[k].index, whole->keys()[k].index);
                EXPECT_EQ(on_demand->keys()[k].profile, whole->keys()[k].profile);
            }
            // An x-and-z reading holds no profiles, so profiles() must throw logic_error, and the
            // profile comparison is skipped.
            if (on_demand->reads_xz_columns()) {
                EXPECT_THROW(on_demand->profiles(), std::logic_error);
                continue;
            }
            ASSERT_EQ(on_demand->profiles().size(), whole->profiles().size());
            for (std::size_t p = 0; p < whole->profiles().size(); ++p) {
                const JsonPoints &a = whole->profiles()[p], &b = on_demand->profiles()[p];
                ASSERT_EQ(a.size(), b.size()) << text;
                // Both readings must also agree on ints_of_32_bits.
                EXPECT_EQ(a.ints_of_32_bits(), b.ints_of_32_bits());
                for (std::size_t i = 0; i < a.size(); ++i)
                    for (int j = 0; j < 3; ++j) {
                        const double x = a.value(i, j), y = b.value(i, j);
                        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << text;
                        ASSERT_EQ(a.is_int(i, j), b.is_int(i, j)) << text;
                    }
            }
        }
    }
}

// The keyed reader refuses a top-level list and the list reader a top-level object. An empty
// object and an empty list are both accepted.
TEST(JsonScan, EachFormItsOwnTopLevel) {
    EXPECT_FALSE(read_keyed_scan("[[1,2,3]]", "table"));
    EXPECT_FALSE(read_point_list(R"({"table0": []})"));
    EXPECT_TRUE(read_keyed_scan("{}", "table"));
    EXPECT_TRUE(read_point_list("[]"));
}

}  // namespace
}  // namespace tovalux
