// The one decimal reader of the scan files, point texts and flow keys: what each
// form reads, and every number it reads checked bit for bit against the host's
// float(), int() and json.loads of the same text.
#include "core/decimal_text.h"

#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tovalux {
namespace {

struct Case {
    const char* text;
    DecimalForm form;
    DecimalBlanks blanks;
    bool read;
    double value;
    bool is_int;
};

constexpr auto F = DecimalForm::Float;
constexpr auto J = DecimalForm::IntOrFloat;
constexpr auto I = DecimalForm::Int;
constexpr auto N = DecimalBlanks::None;
constexpr auto S = DecimalBlanks::Stripped;

class DecimalForms : public ::testing::TestWithParam<Case> {};

TEST_P(DecimalForms, ReadOnlyTheirPlainForm) {
    const Case& c = GetParam();
    const auto number = read_decimal(c.text, c.form, c.blanks);
    ASSERT_EQ(number.has_value(), c.read) << '"' << c.text << '"';
    if (!c.read) return;
    EXPECT_EQ(number->value, c.value) << c.text;
    EXPECT_EQ(std::signbit(number->value), std::signbit(c.value)) << c.text;
    EXPECT_EQ(number->is_int, c.is_int) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalForms,
    ::testing::Values(
        // float(): the plain decimal spellings, and what it leaves to the host
        Case{"1.5", F, N, true, 1.5, false}, Case{"-2", F, N, true, -2.0, false}, Case{"+7", F, N, true, 7.0, false},
        Case{".5", F, N, true, 0.5, false}, Case{"1.", F, N, true, 1.0, false}, Case{"-0", F, N, true, -0.0, false},
        Case{"2.5E-3", F, N, true, 0.0025, false}, Case{"25.3", F, N, true, 25.3, false},
        Case{"0.1000000000000000055511151231257827", F, N, true, 0.1, false}, Case{"", F, N, false, 0, false},
        Case{"-", F, N, false, 0, false}, Case{".", F, N, false, 0, false}, Case{"+-1", F, N, false, 0, false},
        Case{"1e", F, N, false, 0, false}, Case{" 1", F, N, false, 0, false}, Case{"1\t", F, N, false, 0, false},
        Case{"1_0", F, N, false, 0, false}, Case{"nan", F, N, false, 0, false}, Case{"inf", F, N, false, 0, false},
        Case{"-Infinity", F, N, false, 0, false}, Case{"0x10", F, N, false, 0, false},
        Case{"1,5", F, N, false, 0, false}, Case{"1e999", F, N, false, 0, false},
        Case{"\xEF\xBC\x91", F, N, false, 0, false},  // a fullwidth digit: the host's to read
        // the host's white space around a number, where the form allows it
        Case{" 0.082 ", F, S, true, 0.082, false},
        Case{"\xC2\xA0"
             "3\xE3\x80\x80",
             F, S, true, 3.0, false},
        Case{"\t-1e2\n", F, S, true, -100.0, false}, Case{" ", F, S, false, 0, false},
        Case{"1 2", F, S, false, 0, false}, Case{"3\xE2\x80\x8B", F, S, false, 0, false},  // zero-width: no space
        // str.strip()'s information separators are no white space to float() and int()
        Case{"1\x1c", F, S, false, 0, false}, Case{"\x1d" "1", F, S, false, 0, false},
        Case{"\x1e" "1\x1f", F, S, false, 0, false}, Case{"42\x1c", I, S, false, 0, false},
        Case{"\x0b" "1\x0c", F, S, true, 1.0, false}, Case{"\xC2\x85" "1", F, S, true, 1.0, false},
        // a JSON number: an int without fraction or exponent, exact ints only
        Case{"25300", J, N, true, 25300.0, true}, Case{"-0", J, N, true, 0.0, true},
        Case{"-0.0", J, N, true, -0.0, false}, Case{"1e2", J, N, true, 100.0, false},
        Case{"1E2", J, N, true, 100.0, false}, Case{"9007199254740992", J, N, true, 9007199254740992.0, true},
        Case{"-9007199254740992", J, N, true, -9007199254740992.0, true},
        Case{"9007199254740993", J, N, false, 0, false}, Case{"99999999999999999999", J, N, false, 0, false},
        Case{"12.5", J, N, true, 12.5, false},
        // int(): digits only
        Case{"42", I, N, true, 42.0, true}, Case{"+42", I, N, true, 42.0, true}, Case{" 42\n", I, S, true, 42.0, true},
        Case{"4.0", I, N, false, 0, false}, Case{"4e1", I, N, false, 0, false}, Case{"4-", I, N, false, 0, false}),
    [](const auto& info) { return "text_" + std::to_string(info.index); });

// The integer-built doubles and negation have the bits of the FPU's own conversion
// and negation, at every exponent and at the ends of the exact range.
TEST(ExactDouble, HasTheBitsOfTheConversion) {
    std::vector<std::uint64_t> values = {0,
                                         1,
                                         2,
                                         3,
                                         7,
                                         10,
                                         1023,
                                         (std::uint64_t{1} << 52) - 1,
                                         std::uint64_t{1} << 52,
                                         (std::uint64_t{1} << 52) + 1,
                                         (std::uint64_t{1} << 53) - 1,
                                         std::uint64_t{1} << 53};
    std::mt19937_64 random(28);
    for (int bits = 1; bits <= 53; ++bits)
        for (int i = 0; i < 200; ++i) values.push_back(random() >> (64 - bits));
    for (std::uint64_t v : values) {
        const double expected = static_cast<double>(v);
        EXPECT_EQ(reference::hex(double_of_bits(v)), reference::hex(expected)) << v;
        EXPECT_EQ(reference::hex(sign_flipped(double_of_bits(v))), reference::hex(-expected)) << v;
        EXPECT_EQ(reference::hex(exact_double(v)), reference::hex(expected)) << v;
        EXPECT_EQ(reference::hex(negated(exact_double(v))), reference::hex(-expected)) << v;
    }
}

TEST(ExactDouble, OfAWordHasTheBitsOfTheConversion) {
    std::vector<std::int32_t> values = {
        0, 1, -1, 2, 1023, -1024, (1 << 20) - 1, 1 << 20, (1 << 21) + 1, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    std::mt19937 random(29);
    for (int bits = 1; bits <= 32; ++bits)
        for (int i = 0; i < 200; ++i) values.push_back(static_cast<std::int32_t>(random() >> (32 - bits)));
    for (std::int32_t v : values) {
        EXPECT_EQ(reference::hex(word_double_of_bits(v)), reference::hex(static_cast<double>(v))) << v;
        EXPECT_EQ(reference::hex(word_double(v)), reference::hex(static_cast<double>(v))) << v;
    }
}

TEST(HostWhitespace, StripsUnicodeSpaceAsTheHostDoes) {
    EXPECT_EQ(rstrip_host_whitespace("1 2 3 \t\r\n\x0b\x0c\x1c"), "1 2 3");
    EXPECT_EQ(rstrip_host_whitespace("3\xC2\xA0\xE2\x80\x83\xE3\x80\x80"), "3");  // no-break, em, ideographic
    EXPECT_EQ(rstrip_host_whitespace("3\xE2\x80\x8B"), "3\xE2\x80\x8B");          // zero-width space is no space
    EXPECT_EQ(strip_host_whitespace("\xC2\x85 1,2 \n"), "1,2");
    EXPECT_EQ(strip_host_whitespace(" \n"), "");
}

// Texts of every plain spelling the files and keys hold, and of the hard cases of
// correct rounding: long mantissas, ties a digit past the double's reach, the
// subnormal range, ints at the edge of the exact range.
std::vector<std::string> sample_texts() {
    std::mt19937_64 rng(26);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-1074, 1023), digits(1, 17);
    std::uniform_int_distribution<long long> whole(-(1LL << 54), 1LL << 54);
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "-0.0",
                                      "0.1",
                                      "2.675",
                                      "1.7976931348623157e308",
                                      "4.9e-324",
                                      "2.4703282292062328e-324",
                                      "2.2250738585072011e-308",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "-9007199254740992",
                                      "0.30000000000000004441",
                                      "1." + std::string(40, '0') + "1",
                                      "123456789012345678901234567890e-10",
                                      ".5e1",
                                      "5.E-1",
                                      "+1.5",
                                      "007",
                                      "1e-400",
                                      "1e400",
                                      "1.",
                                      "-.5",
                                      "900719925474099.3",
                                      "9007199254740.993",
                                      "0.0000000000000000001",
                                      "0.00000000000000000001",
                                      "1234567890123456789",
                                      "24890.7",
                                      "-4993"};
    char text[64];
    for (int i = 0; i < 600; ++i) {
        const double v = std::ldexp(unit(rng), scale(rng));
        std::snprintf(text, sizeof text, "%.*g", digits(rng), v);
        texts.push_back(text);
        std::snprintf(text, sizeof text, "%.17e", v);
        texts.push_back(text);
    }
    for (int i = 0; i < 200; ++i) {
        // Three decimals, as the scanner's millimetres and the keys are written.
        std::snprintf(text, sizeof text, "%.3f", std::round(unit(rng) * 1e8) / 1e3);
        texts.push_back(text);
        texts.push_back(std::to_string(whole(rng)));
        texts.push_back(std::to_string(whole(rng) >> (i % 40)));
    }
    return texts;
}

// For each text: float(t).hex(), int(t) and json.loads(t) (its type and value), or
// "-" where the host refuses the text.
TEST(DecimalReader, MatchesTheHostBitForBit) {
    const std::vector<std::string> texts = sample_texts();
    std::string input;
    for (const std::string& t : texts) input += t + "\n";
    const auto expected = reference::run(R"(import json
def show(read, t):
    try:
        v = read(t)
    except ValueError:
        return "-"
    return ("int " + str(v)) if type(v) is int else ("float " + v.hex())
for t in sys.stdin.read().split():
    print(show(float, t), show(int, t), show(json.loads, t), sep="|")
)",
                                         input);
    ASSERT_EQ(expected.size(), texts.size());
    auto shown = [](std::optional<DecimalNumber> n) {
        if (!n) return std::string("?");
        return n->is_int ? "int " + std::to_string(static_cast<long long>(n->value))
                         : "float " + reference::hex(n->value);
    };
    std::size_t read_float = 0, read_json = 0, read_short = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const std::string& line = expected[i];
        const std::size_t bar1 = line.find('|'), bar2 = line.rfind('|');
        const std::string host_float = line.substr(0, bar1), host_int = line.substr(bar1 + 1, bar2 - bar1 - 1),
                          host_json = line.substr(bar2 + 1);
        // A text the reader takes reads as the host reads it; one it leaves ("?") is
        // the host's to read (beyond the double range, beyond the exact ints).
        const std::string as_float = shown(read_decimal(t, DecimalForm::Float));
        if (as_float != "?") {
            EXPECT_EQ(as_float, host_float) << t;
            ++read_float;
        }
        // The short form's reader, where it reads the whole text, agrees.
        double quick = 0;
        const char* quick_end = read_short_decimal(t.data(), t.data() + t.size(), quick);
        if (quick_end == t.data() + t.size()) {
            EXPECT_EQ("float " + reference::hex(quick), host_float) << t;
            ++read_short;
        }
        const std::string as_int = shown(read_decimal(t, DecimalForm::Int));
        if (as_int != "?") {
            EXPECT_EQ(as_int, host_int) << t;
        }
        const std::string as_json = shown(read_decimal(t, DecimalForm::IntOrFloat));
        if (as_json != "?" && host_json != "-") {
            EXPECT_EQ(as_json, host_json) << t;
            ++read_json;
        }
    }
    // Only the few texts beyond the double range or the exact ints are left over.
    EXPECT_GE(read_float, texts.size() - 4);
    EXPECT_GE(read_json, texts.size() - 200);
    EXPECT_GE(read_short, 400u);
}

}  // namespace
}  // namespace tovalux
