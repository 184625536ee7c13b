/*
 * Tells whether any G-code point lies in a rectangle. On the first test the cloud drops points
 * with a NaN y and is sorted by y, once. Each box then binary-searches its y band and checks x
 * only inside it. Answers are cached by the four borders. A cloud made by without_xy raises
 * IndexError before any of this.
 */
#include "gcode_area.h"

#include "core/errors.h"

#include <algorithm>
#include <cmath>

namespace tovalux::first_layer {

GcodeArea::GcodeArea(std::vector<Xy> points) : points_(std::move(points)) {}

GcodeArea GcodeArea::without_xy(std::string message) {
    GcodeArea area({});
    // An empty message would leave missing_columns_ empty and the area usable, so it falls back to
    // numpy's text.
    area.missing_columns_ = message.empty() ? std::string("too many indices for array") : std::move(message);
    return area;
}

void GcodeArea::build_index() {
    // A point without a y reading can never be inside a box; dropping it keeps
    // the order total for the binary search.
    points_.erase(std::remove_if(points_.begin(), points_.end(), [](const Xy& p) { return std::isnan(p.y); }),
                  points_.end());
    std::sort(points_.begin(), points_.end(), [](const Xy& a, const Xy& b) { return a.y < b.y; });
    indexed_ = true;
}

bool GcodeArea::any_point_in(const AreaBox& box) {
    if (!missing_columns_.empty()) raise(ErrorKind::IndexError, missing_columns_);
    // Returning here also keeps NaN out of the map's keys, which would not compare consistently.
    if (std::isnan(box.x_min) || std::isnan(box.x_max) || std::isnan(box.y_min) || std::isnan(box.y_max)) return false;
    const std::array<double, 4> key{box.x_min, box.x_max, box.y_min, box.y_max};
    if (auto known = answers_.find(key); known != answers_.end()) return known->second;
    if (!indexed_) build_index();
    auto first =
        std::lower_bound(points_.begin(), points_.end(), box.y_min, [](const Xy& p, double y) { return p.y < y; });
    // Both bounds are inclusive: for sorted y values 1, 2, 2, 3 and a box y range of 2 to 2, the
    // range holds both 2s.
    auto last = std::upper_bound(first, points_.end(), box.y_max, [](double y, const Xy& p) { return y < p.y; });
    bool found = std::any_of(first, last, [&](const Xy& p) { return p.x >= box.x_min && p.x <= box.x_max; });
    answers_.emplace(key, found);
    return found;
}

}  // namespace tovalux::first_layer
