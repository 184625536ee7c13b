// The host's numpy behind the kernels' NumpyMath (core/numpy_math.h): the one place
// in the module that offers numpy's CPU-dispatched functions to entry files.
#pragma once

#include "binding/binding.h"
#include "core/numpy_math.h"

namespace tovalux::py {

// Every call looks `np` up in the module namespace and makes one numpy call per
// array or scalar; numpy's errors and warnings reach the host as they arise.
// Construct one per entry call and pass it to the kernels.
class HostNumpyMath final : public NumpyMath {
public:
    void apply(Function function, std::vector<double>& values) override;
    double apply(Function function, double v) override;
    double power(double v, int exponent) override;
    double power(float v, int exponent) override;
    void power(std::vector<float>& values, int exponent) override;
};

}  // namespace tovalux::py
