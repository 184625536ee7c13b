// The lenient scan reader: its rules as tables, its errors and nesting bound, and a
// differential run against a plain Python rendering of the same rules on random texts.
#include "flow/scan_reader.h"

#include "core/errors.h"

#include "core/tests/raised.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tovalux::flow::NestingLimit;
using tovalux::flow::ReaderLevel;
using tovalux::flow::ScanDocument;
using tovalux::flow::ScanReader;

// The host's repr of what the reader built.
std::string render(const ScanDocument& doc, ScanDocument::Id id) {
    // Writes the value in the host's repr layout: ints bare, lists in square brackets joined by ",
    // ", and dicts as 'key': value in entry order. Keys go between single quotes exactly as
    // stored, with no escaping.
    const ScanDocument::Value& v = doc[id];
    // Prints n ints from a pool view; it serves both flat int lists and each row of a Rows value.
    auto int_list = [&](tovalux::flow::IntPool::View ints, std::size_t n) {
        std::string out = "[";
        for (std::size_t k = 0; k < n; ++k) out += (k ? ", " : "") + std::to_string(ints[k]);
        return out + "]";
    };
    switch (v.kind) {
        case ScanDocument::Kind::Int: return std::to_string(v.number);
        case ScanDocument::Kind::IntList: return int_list(doc.ints(v), v.count);
        // A Rows value keeps count rows of cols ints each, back to back in one pool run, so row r
        // starts at r * cols. It prints as a list of lists, the same text a nested List of
        // IntLists would give.
        case ScanDocument::Kind::Rows: {
            std::string out = "[";
            for (std::size_t r = 0; r < v.count; ++r)
                out += (r ? ", " : "") + int_list(doc.ints(v) + r * v.cols, v.cols);
            return out + "]";
        }
        case ScanDocument::Kind::List: {
            std::string out = "[";
            for (std::size_t k = 0; k < v.count; ++k) out += (k ? ", " : "") + render(doc, doc.items(v)[k]);
            return out + "]";
        }
        case ScanDocument::Kind::Dict: {
            std::string out = "{";
            bool first = true;
            for (const auto& entry : doc.entries(v)) {
                out += (first ? "'" : ", '") + entry.key + "': " + render(doc, entry.value);
                first = false;
            }
            return out + "}";
        }
    }
    // Reached only for a kind outside the five handled above.
    return "?";
}

// Uses a fresh limit of 1000 levels for each call, well above the nesting of any text in the rule
// table, so these cases never reach the bound.
std::string read_text(const std::string& text) {
    NestingLimit limit(1000);
    ScanReader reader(limit);
    ScanDocument doc = reader.eval_new(text);
    return render(doc, doc.root());
}

struct ReadCase {
    const char* why;
    const char* text;
    const char* expected;
};

// The rules follow the Python reader further down. In an object, only a digit, or a minus before a
// digit, stores a value, under the last quoted text; so in {"a": 12.5}, 12 goes under 'a', the dot
// is skipped and 5 overwrites it. An inner '{' is skipped, so its keys land in the outer dict and
// its '}' returns. Letters, quotes inside arrays, '+' and '.' are passed over. Only spaces and
// line feeds are removed beforehand.
const ReadCase kReadCases[] = {
    {"empty text", "", "{}"},
    {"only blanks and line feeds", "  \n \n", "{}"},
    {"scan text as JSON reads it", "{\"k\": [[1, 2, 3], [-4, 5, -6]], \"m\": []}",
     "{'k': [[1, 2, 3], [-4, 5, -6]], 'm': []}"},
    {"decimal point splits, last wins in an object", "{\"a\": 12.5}", "{'a': 5}"},
    {"decimal point splits, both kept in an array", "{\"a\": [12.5, -3]}", "{'a': [12, 5, -3]}"},
    {"trailing zeros split too", "{\"a\": [3.0, 4.25]}", "{'a': [3, 0, 4, 25]}"},
    {"exponent", "{\"a\": 1e5}", "{'a': 5}"},
    {"string value is a key", "{\"a\": \"b\", \"c\": 1}", "{'c': 1}"},
    {"words are passed over", "{\"a\": true, \"b\": null}", "{}"},
    {"inner object merges and its brace ends the outer", "{\"a\": {\"b\": 1}, \"c\": 2}", "{'b': 1}"},
    {"blank removed inside a number", "{\"a\": [1 2]}", "{'a': [12]}"},
    {"blank removed inside a key", "{\"a b\": 7}", "{'ab': 7}"},
    {"repeated key keeps its first place", "{\"a\": 1, \"b\": 2, \"a\": 3}", "{'a': 3, 'b': 2}"},
    {"array at the top goes under the empty key", "[1, 2]", "{'': [1, 2]}"},
    {"value before any key", "{5}", "{'': 5}"},
    {"objects inside arrays stay apart", "{\"a\": [{\"b\": 1}, {\"c\": [2]}]}", "{'a': [{'b': 1}, {'c': [2]}]}"},
    {"minus before a letter", "{\"a\": -x}", "{}"},
    {"lone minus", "{\"a\": -}", "{}"},
    {"plus sign passed over", "{\"a\": +5}", "{'a': 5}"},
    {"leading zeros", "{\"a\": 007}", "{'a': 7}"},
    {"unclosed object", "{\"a\": 1", "{'a': 1}"},
    {"unclosed arrays", "{\"a\": [1, [2, 3]", "{'a': [1, [2, 3]]}"},
    {"text after the first object is never read", "{\"a\": [1, 2]} {\"z\": 9}", "{'a': [1, 2]}"},
    {"quotes are plain characters in arrays", "{\"a\": [\"x\", 3, \"y\"], \"b\": 4}", "{'a': [3], 'b': 4}"},
    {"carriage returns and tabs stay", "{\"a\r\": [1,\t2]}", "{'a\r': [1, 2]}"},
    {"negative zero is zero", "{\"a\": -0}", "{'a': 0}"},
    {"rows of unequal length stay a list", "{\"p\": [[1, 2, 3], [4, 5]]}", "{'p': [[1, 2, 3], [4, 5]]}"},
    {"rows with a nested dict stay a list", "{\"p\": [[1, {\"q\": 2}], [3]]}", "{'p': [[1, {'q': 2}], [3]]}"},
    {"empty rows", "{\"p\": [[], []]}", "{'p': [[], []]}"},
    {"decimal digits of other scripts", "{\"a\": \xd9\xa3\xd9\xa4}", "{'a': 34}"},
    {"largest 64-bit ints", "{\"a\": [9223372036854775807, -9223372036854775808]}",
     "{'a': [9223372036854775807, -9223372036854775808]}"},
    // Rows of plain ints are read in one go; anything else in them takes the rules.
    {"commas anywhere in a row", "{\"p\": [[,1,,-2,],[3]]}", "{'p': [[1, -2], [3]]}"},
    {"row with a digit of another script after a number", "{\"p\": [[1\xd9\xa3, 2]]}", "{'p': [[13, 2]]}"},
    {"row with a lone minus", "{\"p\": [[1,-,2]]}", "{'p': [[1, 2]]}"},
    {"row with a 19-digit number", "{\"p\": [[1000000000000000000,-9223372036854775808]]}",
     "{'p': [[1000000000000000000, -9223372036854775808]]}"},
    {"unclosed row", "{\"p\": [[1,2", "{'p': [[1, 2]]}"},
    {"rows past 32 bits after rows within", "{\"p\": [[1,-2147483648,3],[4,5,2147483648]], \"q\": [6, -7]}",
     "{'p': [[1, -2147483648, 3], [4, 5, 2147483648]], 'q': [6, -7]}"},
};

class ReaderRules : public testing::TestWithParam<ReadCase> {};

TEST_P(ReaderRules, ReadsAsTheHostWould) {
    EXPECT_EQ(read_text(GetParam().text), GetParam().expected) << GetParam().why;
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// of why becomes '_'. Two whys that differ only in such characters would give the same name, which
// gtest rejects.
INSTANTIATE_TEST_SUITE_P(Texts, ReaderRules, testing::ValuesIn(kReadCases), [](const auto& info) {
    std::string name = info.param.why;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// parse_list and parse_dict start at the index just past their opening bracket, here 1. A dict
// read of empty text from 0 ends at once with an empty dict.
TEST(ReaderCalls, ListAndDictFromTheirOpeningBracket) {
    NestingLimit limit(100);
    ScanReader reader(limit);
    ScanDocument list = reader.parse_list("[1,2]", 1);
    EXPECT_EQ(render(list, list.root()), "[1, 2]");
    ScanDocument dict = reader.parse_dict("{}", 1);
    EXPECT_EQ(render(dict, dict.root()), "{}");
    ScanDocument empty = reader.parse_dict("", 0);
    EXPECT_EQ(render(empty, empty.root()), "{}");
}

// Equal-length rows of plain ints become one Rows value: table0 has count 2 and cols 3, and flat
// index 4 is row 1, column 1, the 5. find gives null for a key that is absent.
TEST(ReaderCalls, ProfilesAreHeldAsRows) {
    NestingLimit limit(100);
    ScanReader reader(limit);
    ScanDocument doc = reader.eval_new("{\"table0\": [[1, 2, 3], [4, 5, 6]], \"table1\": [[7, 8, 9, 10]]}");
    const ScanDocument::Value& root = doc[doc.root()];
    ASSERT_EQ(doc.size(root), 2u);
    const ScanDocument::Value* p0 = doc.find(root, "table0");
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->kind, ScanDocument::Kind::Rows);
    EXPECT_EQ(p0->count, 2u);
    EXPECT_EQ(p0->cols, 3u);
    EXPECT_EQ(doc.ints(*p0)[4], 5);
    EXPECT_EQ(doc.find(root, "table1")->cols, 4u);
    EXPECT_EQ(doc.find(root, "table2"), nullptr);
}

// The reader levels still open when the error was raised, as open_levels() reports them after the
// throw.
struct FailCase {
    const char* why;
    const char* text;
    tovalux::ErrorKind kind;
    const char* message;
    std::vector<ReaderLevel> open;  // outermost first
};

// A minus as the last character reads one past the end, giving an IndexError as s[i + 1] does in
// Python. In "quote left unpaired by an array", the array skips the first quote and ends at the
// ']' inside it, so the object finds no partner for the next quote. Integers beyond 64 bits, which
// Python's int would accept, raise the reader's own OverflowError. With a bound of 4, the dict and
// three lists open and the fourth list fails.
const FailCase kFailCases[] = {
    {"minus ends the text",
     "{\"a\": [1, -",
     tovalux::ErrorKind::IndexError,
     "string index out of range",
     {ReaderLevel::parse_dict, ReaderLevel::parse_list}},
    {"minus ends the text in an object",
     "{\"a\": -",
     tovalux::ErrorKind::IndexError,
     "string index out of range",
     {ReaderLevel::parse_dict}},
    {"key without closing quote",
     "{\"a",
     tovalux::ErrorKind::ValueError,
     "unpaired quote in scan text",
     {ReaderLevel::parse_dict}},
    {"quote left unpaired by an array",
     "{\"a\": [\"x]\", 3]}",
     tovalux::ErrorKind::ValueError,
     "unpaired quote in scan text",
     {ReaderLevel::parse_dict}},
    {"unpaired quote in an object inside an array",
     "{\"a\": [{\"b",
     tovalux::ErrorKind::ValueError,
     "unpaired quote in scan text",
     {ReaderLevel::parse_dict, ReaderLevel::parse_list, ReaderLevel::parse_dict}},
    {"superscript digit",
     "{\"a\": [1\xc2\xb2]}",
     tovalux::ErrorKind::ValueError,
     "invalid literal for int() with base 10: '1\xc2\xb2'",
     {ReaderLevel::parse_dict, ReaderLevel::parse_list}},
    {"int beyond 64 bits",
     "{\"a\": 9223372036854775808}",
     tovalux::ErrorKind::OverflowError,
     "integer in scan text does not fit in 64 bits",
     {ReaderLevel::parse_dict}},
    {"int beyond 64 bits in a row of ints",
     "{\"a\": [[1, 99999999999999999999]]}",
     tovalux::ErrorKind::OverflowError,
     "integer in scan text does not fit in 64 bits",
     {ReaderLevel::parse_dict, ReaderLevel::parse_list, ReaderLevel::parse_list}},
    {"nesting beyond the bound",
     "{[[[[1]]]]}",
     tovalux::ErrorKind::RuntimeError,
     "maximum recursion depth exceeded",
     {ReaderLevel::parse_dict, ReaderLevel::parse_list, ReaderLevel::parse_list, ReaderLevel::parse_list}},
};

class ReaderErrors : public testing::TestWithParam<FailCase> {};

TEST_P(ReaderErrors, EndWithAnError) {
    const FailCase& c = GetParam();
    // Every case reads with a bound of four levels; only the nesting case goes deeper than that.
    NestingLimit limit(4);
    ScanReader reader(limit);
    EXPECT_EQ(tovalux::raised([&] { reader.eval_new(c.text); }), (tovalux::Raised{c.kind, c.message})) << c.why;
    EXPECT_EQ(reader.open_levels(), c.open) << c.why;
    // The bound is given back on failure: the same limit serves the next read.
    ScanDocument again = reader.eval_new("{\"a\": [[[1]]]}");
    EXPECT_EQ(render(again, again.root()), "{'a': [[[1]]]}");
}

INSTANTIATE_TEST_SUITE_P(Texts, ReaderErrors, testing::ValuesIn(kFailCases), [](const auto& info) {
    std::string name = info.param.why;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// 200000 brackets after the key, never closed, need 200001 levels counting the dict, which this
// limit allows exactly. The test expects the read to complete at this depth.
TEST(ReaderNesting, DeepTextNeedsNoMachineStack) {
    const std::size_t depth = 200000;
    std::string text = "{\"a\":" + std::string(depth, '[') + "7";
    NestingLimit limit(depth + 1);
    ScanReader reader(limit);
    ScanDocument doc = reader.eval_new(text);
    const ScanDocument::Value* v = doc.find(doc[doc.root()], "a");
    std::size_t levels = 1;
    while (v->kind == ScanDocument::Kind::List) {
        v = &doc[doc.items(*v)[0]];
        ++levels;
    }
    // The innermost two brackets form [[7]], held as one Rows value, so walking List values from
    // the outermost counts depth - 1 = 199999 levels.
    EXPECT_EQ(v->kind, ScanDocument::Kind::Rows);  // [[7]]
    EXPECT_EQ(levels, depth - 1);
}

// Arbitrary bytes (broken UTF-8 included) end every read, with a document or one of
// the reader's errors; the sanitizer build checks that nothing is read out of bounds.
TEST(ReaderRobustness, RandomBytesAlwaysEnd) {
    // sizeof structure - 1 below leaves out the terminating NUL when picking a character.
    const char structure[] = "{}[]\":,- \n0123456789";
    std::mt19937 rng(11);
    std::size_t documents = 0, errors = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const std::size_t length = rng() % 120;
        for (std::size_t k = 0; k < length; ++k)
            text += rng() % 3 ? structure[rng() % (sizeof structure - 1)] : static_cast<char>(rng() % 256);
        NestingLimit limit(64);
        ScanReader reader(limit);
        try {
            reader.eval_new(text);
            // Runs only if eval_new returned. Its start can be length or length + 1, at or past
            // the end of the text.
            reader.parse_list(text, rng() % (length + 2));
            ++documents;
        } catch (const tovalux::Error&) {
            ++errors;
        }
    }
    // Both outcomes must occur, so the run cannot pass with every text failing or none failing.
    EXPECT_GT(documents, 0u);
    EXPECT_GT(errors, 0u);
}

// ---- differential run against the rules written in plain Python --------------------

const char* kPythonReader = R"PY(
import sys
def parse_dict(s, start):
    result = {}; key = ""; i = start
    while i < len(s):
        c = s[i]
        if c == '}':
            return result, i + 1
        elif c == '"':
            i += 1
            end_quote = s.find('"', i)
            if end_quote < 0:
                raise ValueError("unpaired quote in scan text")
            key = s[i:end_quote]; i = end_quote + 1
        elif c == '[':
            value, i = parse_list(s, i + 1); result[key] = value
        elif c.isdigit() or (c == '-' and s[i + 1].isdigit()):
            end_num = i + 1
            while end_num < len(s) and s[end_num].isdigit():
                end_num += 1
            result[key] = int(s[i:end_num]); i = end_num
        else:
            i += 1
    return result, i
def parse_list(s, start):
    result = []; i = start
    while i < len(s):
        c = s[i]
        if c == ']':
            return result, i + 1
        elif c == '[':
            value, i = parse_list(s, i + 1); result.append(value)
        elif c == '{':
            value, i = parse_dict(s, i + 1); result.append(value)
        elif c.isdigit() or (c == '-' and s[i + 1].isdigit()):
            end_num = i + 1
            while end_num < len(s) and s[end_num].isdigit():
                end_num += 1
            result.append(int(s[i:end_num])); i = end_num
        else:
            i += 1
    return result, i
def eval_new(data):
    return parse_dict(data.replace('\n', '').replace(' ', ''), 0)[0]
for line in sys.stdin:
    text = bytes.fromhex(line.strip()).decode('utf-8')
    try:
        print('OK', repr(eval_new(text)))
    except Exception as e:
        print('ERR', type(e).__name__, e)
)PY";

// Random texts are fed both to the reader and to the Python rules, and each result, a document or
// an error's type and message, must match the Python line for that text.
TEST(ReaderDifferential, RandomTextsAgreeWithPlainPython) {
    const char* pieces[] = {"{", "}", "[", "]", "\"", ":", ",",  "-",  " ",        "\n",       ".", "a",
                            "b", "0", "1", "2", "7",  "9", "12", "-3", "\xd9\xa3", "\xc2\xb2", "e"};
    std::mt19937 rng(5);
    std::vector<std::string> texts;
    for (int n = 0; n < 3000; ++n) {
        // Two of every three texts start with '{'; the rest may begin with any piece and are still
        // read from index 0.
        std::string text = n % 3 ? "{" : "";
        int length = static_cast<int>(rng() % 40);
        for (int k = 0; k < length; ++k) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        texts.push_back(text);
    }
    std::string input;
    for (const std::string& text : texts) {
        // Hex keeps line feeds and multi-byte pieces inside one stdin line; the script decodes
        // each line back as UTF-8.
        for (unsigned char c : text) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            input += hex;
        }
        input += '\n';
    }
    std::vector<std::string> expected = reference::run(kPythonReader, input);
    // The script prints one line per text, so line n belongs to texts[n].
    ASSERT_EQ(expected.size(), texts.size());

    // Indexed by the numeric ErrorKind value; any value from 6 up prints as other, which no Python
    // line matches.
    const char* kinds[] = {"ValueError", "IndexError", "KeyError", "TypeError", "ZeroDivisionError", "RuntimeError"};
    for (std::size_t n = 0; n < texts.size(); ++n) {
        std::string got;
        // A fresh limit of 1000 per text; at most 41 opening brackets, the leading '{' plus 40
        // pieces, keep every text under it.
        NestingLimit limit(1000);
        ScanReader reader(limit);
        try {
            ScanDocument doc = reader.eval_new(texts[n]);
            got = "OK " + render(doc, doc.root());
        } catch (const tovalux::Error& e) {
            auto kind = static_cast<std::size_t>(e.kind());
            got = std::string("ERR ") + (kind < 6 ? kinds[kind] : "other") + " " + e.what();
        }
        EXPECT_EQ(got, expected[n]) << "text: " << texts[n];
    }
}

}  // namespace
