// The point text readers on their own, with a stand-in for the host's float()
// that refuses every field the readers' own number parser leaves to it, as the
// host refuses the fields of these cases.
#include "core/text_readers.h"
#include "core/errors.h"
#include "core/tests/raised.h"
#include "support/collected_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tovalux {
namespace {

FieldParser stand_in_float() {
    return FieldParser([](std::string_view field) -> double {
        raise(ErrorKind::ValueError, "could not convert string to float: '" + std::string(field) + "'");
    });
}

PointList columns_of(std::string_view text) {
    return collected([&](PointBatches& out) { read_xyz_columns(text, stand_in_float(), out); });
}
PointList lines_of(std::string_view text, std::size_t skipped_lines = 0) {
    return collected([&](PointBatches& out) { read_xyz_lines(text, skipped_lines, stand_in_float(), out); });
}
PointList csv_of(std::string_view text) {
    return collected([&](PointBatches& out) { read_xyz_csv(text, stand_in_float(), out); });
}

TEST(ReadXyzColumns, DropsTheLastPiece) {
    EXPECT_TRUE(columns_of("1 2 3").empty());
    EXPECT_EQ(columns_of("1 2 3\n4 5 6\n"), (PointList{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(columns_of("1 2 3\t\n"), (PointList{{1, 2, 3}}));
}

struct Failing {
    const char* name;
    const char* text;
    int reader;  // 0 columns, 1 lines, 2 csv
    const char* message;
};

class ReaderErrors : public ::testing::TestWithParam<Failing> {};

TEST_P(ReaderErrors, RaiseValueError) {
    const Failing& c = GetParam();
    const Raised error = raised([&] {
        if (c.reader == 0) columns_of(c.text);
        if (c.reader == 1) lines_of(c.text);
        if (c.reader == 2) csv_of(c.text);
    });
    EXPECT_EQ(error, (Raised{ErrorKind::ValueError, c.message}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderErrors,
    ::testing::Values(Failing{"empty_line", "1 2 3\n\n", 0, "need more than 1 value to unpack"},
                      Failing{"trailing_blank", "1 2 3 \n", 0, "too many values to unpack (expected 3)"},
                      Failing{"doubled_blank", "1  2\n", 1, "could not convert string to float: ''"},
                      Failing{"csv_empty_last_line", "1,2,3\n\n", 2, "could not convert string to float: ''"},
                      Failing{"csv_fourth_field_converted_first", "1,2,3,x\n", 2,
                              "could not convert string to float: 'x'"},
                      Failing{"csv_four_numbers", "1,2,3,4,y\n", 2, "too many values to unpack (expected 3)"},
                      Failing{"csv_two_numbers", "1,2\n", 2, "need more than 2 values to unpack"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadXyzLines, PassesOverOtherFieldCountsAndSkipsTheHeader) {
    PointList points = lines_of("ply\n1 2 3 4\n1 2 3\n 4 5 6\n7 8 9   \n");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1], (Point{7, 8, 9}));
    EXPECT_TRUE(lines_of("a\nb\nc\nd\ne\nf\ng\n", 7).empty());
    EXPECT_EQ(lines_of("a\nb\nc\nd\ne\nf\ng\n1 2 3", 7).size(), 1u);
}

TEST(ReadXyzCsv, StripsEachLineAndField) {
    PointList points = csv_of(" 1 , 2 ,3 \n4,5,0\n");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (Point{1, 2, 3}));
    EXPECT_TRUE(csv_of("").empty());
}

// Lines of short decimals and lines that take the general way, mixed: each line
// reads as it would alone, whichever way it takes.
TEST(TextReaders, ShortAndGeneralLinesReadAlike) {
    const char* blank = "-0 +1. .5\n1e2 2 3\n12345678901234567890 0.1 -2.675\n7 8 9";
    PointList columns = columns_of(std::string(blank) + "\n");
    PointList lines = lines_of(blank);
    PointList csv = csv_of("-0,+1.,.5\n1e2, 2,3\n12345678901234567890,0.1,-2.675\n7,8,9");
    const PointList expected = {{-0.0, 1, 0.5}, {100, 2, 3}, {12345678901234567890.0, 0.1, -2.675}, {7, 8, 9}};
    ASSERT_EQ(lines, expected);
    ASSERT_EQ(csv, expected);
    ASSERT_EQ(columns, expected);
    EXPECT_TRUE(std::signbit(lines[0].x) && std::signbit(csv[0].x) && std::signbit(columns[0].x));
}

// A file of more points than a batch holds, short and general lines mixed: every
// point arrives once, in file order, in batches no larger than kBatch.
TEST(TextReaders, HandOverEveryPointInBatches) {
    struct Sizes final : PointBatches {
        PointList points;
        std::vector<std::size_t> sizes;
        void add(const Point* p, std::size_t n) override {
            points.insert(points.end(), p, p + n);
            sizes.push_back(n);
        }
    };
    const std::size_t n = 2 * PointBatches::kBatch + 1;
    std::string text;
    PointList expected;
    for (std::size_t i = 0; i < n; ++i) {
        text += std::to_string(i) + (i % 3 ? " 2 3\n" : " 2e0 3\n");
        expected.push_back({static_cast<double>(i), 2, 3});
    }
    Sizes out;
    read_xyz_lines(text, 0, stand_in_float(), out);
    EXPECT_EQ(out.points, expected);
    EXPECT_EQ(out.sizes, (std::vector<std::size_t>{PointBatches::kBatch, PointBatches::kBatch, 1}));
}

}  // namespace
}  // namespace tovalux
