// The point text readers on their own, with a stand-in for the host's float()
// that refuses every field the readers' own number parser leaves to it, as the
// host refuses the fields of these cases.
#include "core/text_readers.h"
#include "core/errors.h"
#include "core/tests/raised.h"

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

TEST(ReadXyzColumns, DropsTheLastPiece) {
    XyzColumns none = read_xyz_columns("1 2 3", stand_in_float());
    EXPECT_TRUE(none.xs.empty());
    XyzColumns two = read_xyz_columns("1 2 3\n4 5 6\n", stand_in_float());
    EXPECT_EQ(two.xs, (std::vector<double>{1, 4}));
    EXPECT_EQ(two.zs, (std::vector<double>{3, 6}));
    XyzColumns tab = read_xyz_columns("1 2 3\t\n", stand_in_float());
    EXPECT_EQ(tab.zs, (std::vector<double>{3}));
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
        if (c.reader == 0) read_xyz_columns(c.text, stand_in_float());
        if (c.reader == 1) read_xyz_lines(c.text, 0, stand_in_float());
        if (c.reader == 2) read_xyz_csv(c.text, stand_in_float());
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
    PointList points = read_xyz_lines("ply\n1 2 3 4\n1 2 3\n 4 5 6\n7 8 9   \n", 0, stand_in_float());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1], (Point{7, 8, 9}));
    EXPECT_TRUE(read_xyz_lines("a\nb\nc\nd\ne\nf\ng\n", 7, stand_in_float()).empty());
    EXPECT_EQ(read_xyz_lines("a\nb\nc\nd\ne\nf\ng\n1 2 3", 7, stand_in_float()).size(), 1u);
}

TEST(ReadXyzCsv, StripsEachLineAndField) {
    PointList points = read_xyz_csv(" 1 , 2 ,3 \n4,5,0\n", stand_in_float());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (Point{1, 2, 3}));
    EXPECT_TRUE(read_xyz_csv("", stand_in_float()).empty());
}

// Lines of short decimals and lines that take the general way, mixed: each line
// reads as it would alone, whichever way it takes.
TEST(TextReaders, ShortAndGeneralLinesReadAlike) {
    const char* blank = "-0 +1. .5\n1e2 2 3\n12345678901234567890 0.1 -2.675\n7 8 9";
    XyzColumns columns = read_xyz_columns(std::string(blank) + "\n", stand_in_float());
    PointList lines = read_xyz_lines(blank, 0, stand_in_float());
    PointList csv = read_xyz_csv("-0,+1.,.5\n1e2, 2,3\n12345678901234567890,0.1,-2.675\n7,8,9", stand_in_float());
    const PointList expected = {{-0.0, 1, 0.5}, {100, 2, 3}, {12345678901234567890.0, 0.1, -2.675}, {7, 8, 9}};
    ASSERT_EQ(lines, expected);
    ASSERT_EQ(csv, expected);
    ASSERT_EQ(columns.xs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((Point{columns.xs[i], columns.ys[i], columns.zs[i]}), expected[i]);
    EXPECT_TRUE(std::signbit(lines[0].x) && std::signbit(csv[0].x) && std::signbit(columns.xs[0]));
}

}  // namespace
}  // namespace tovalux
