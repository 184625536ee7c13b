#include "calib/install.h"

namespace tovalux::calib {

namespace {

struct LevelledPairs {
    using Num = double;
    const LevelledColumns& line;
    template <class Each>
    void each(Each&& f) const {
        for (std::size_t i = 0; i < line.xs.size() && i < line.zs.size(); ++i) f(line.xs[i], line.zs[i]);
    }
};

}  // namespace

WindowCounts count_windows(const LevelledColumns& line) {
    const LevelledPairs pairs{line};
    return count_in_windows(pairs);
}

}  // namespace tovalux::calib
