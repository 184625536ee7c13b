// The G-code cloud of one first-layer check, indexed once per call so that the
// area test of every segment is a sorted search instead of a pass over the cloud.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tovalux::first_layer {

// A rectangle in the bed plane (millimetres); all four borders belong to it.
struct AreaBox {
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

class GcodeArea {
public:
    struct Xy {
        double x = 0, y = 0;
    };

    // The cloud's x and y in millimetres, in stored order.
    explicit GcodeArea(std::vector<Xy> points);
    // A cloud that converted but has no x and y columns (a single number, a flat
    // list, points of fewer than two entries): every area test fails with
    // IndexError `message`, as the column selection does.
    static GcodeArea without_xy(std::string message);

    // Whether at least one point lies in `box`. A NaN border or a NaN coordinate
    // never compares true, so such boxes hold nothing and such points lie nowhere.
    bool any_point_in(const AreaBox& box);

    std::size_t size() const { return points_.size(); }

private:
    void build_index();

    std::vector<Xy> points_;  // sorted by y once the first test needs it
    bool indexed_ = false;
    std::string missing_columns_;  // non-empty: the cloud has no x and y columns
    // Neighbouring profiles often ask for the same rectangle.
    std::map<std::array<double, 4>, bool> answers_;
};

}  // namespace tovalux::first_layer
