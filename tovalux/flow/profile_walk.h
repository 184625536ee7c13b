// What the flow forms that walk the profile pairs of two keyed scan files (the
// peak-based matrix form, the every-sixth-profile form) ask of their host in
// common: the number of profiles, the pairs they skip, and the host's numerics
// (numpy's polyfit solve, its power and its warnings).
#pragma once

#include "core/host_frames.h"
#include "core/host_numerics.h"
#include "core/points.h"

#include <cstddef>

namespace tovalux::flow {

class ProfileWalkHost : public HostFrames {
public:
    explicit ProfileWalkHost(HostNumerics& numerics) : numerics_(numerics) {}
    HostNumerics& numerics() { return numerics_; }

    // len(json_data1.keys()).
    virtual std::size_t profile_count() = 0;
    // Whether index i has both profiles, neither missing, null nor empty; the form
    // skips it otherwise.
    virtual bool usable(std::size_t i) = 0;

private:
    HostNumerics& numerics_;
};

}  // namespace tovalux::flow
