// numpy's functions whose results depend on the CPU that numpy runs on.
//
// numpy picks its own routines for arctan, arccos, sin, cos, tan, exp, log and for `**`
// on its scalars by the features of the CPU: on a machine with AVX-512 they differ
// from the C library in the last bit. Even without them numpy's `**` on a float64
// scalar is the C library's pow, which is not the exactly rounded product x * x. A kernel that needs one of them in the
// middle of its algorithm takes a `NumpyMath&` and calls it there; it never sees a host object. The module passes the
// binding layer's `py::HostNumpyMath`, which makes one call of the numpy function through the module's `np` per array
// (or scalar); kernel tests and benchmarks pass `LibmMath`, which computes with the C library and so agrees with numpy
// up to the last bit.
#pragma once

#include <cmath>
#include <vector>

namespace tovalux {

class NumpyMath {
public:
    enum class Function { arctan, arccos, sin, cos, tan, exp, log };

    virtual ~NumpyMath() = default;

    // np.<function>(values) of a float64 array, every element, in place.
    virtual void apply(Function function, std::vector<double>& values) = 0;
    // np.<function>(v) of one numpy float64 scalar.
    virtual double apply(Function function, double v) = 0;
    // v ** exponent of a numpy float64 scalar and a host int (k ** 2).
    virtual double power(double v, int exponent) = 0;
    // v ** exponent of a numpy float32 scalar and a host int (Sx ** 2 of a sum cast
    // with astype(np.float32)): numpy takes it in float64, so the result is float64.
    virtual double power(float v, int exponent) = 0;
    // values ** exponent of a float32 array, element-wise, in place.
    virtual void power(std::vector<float>& values, int exponent) = 0;

    double arctan(double v) { return apply(Function::arctan, v); }
    double arccos(double v) { return apply(Function::arccos, v); }
    double sin(double v) { return apply(Function::sin, v); }
    double cos(double v) { return apply(Function::cos, v); }
    double tan(double v) { return apply(Function::tan, v); }
    double exp(double v) { return apply(Function::exp, v); }
    double log(double v) { return apply(Function::log, v); }
    void arctan(std::vector<double>& values) { apply(Function::arctan, values); }
    void arccos(std::vector<double>& values) { apply(Function::arccos, values); }
    void sin(std::vector<double>& values) { apply(Function::sin, values); }
    void cos(std::vector<double>& values) { apply(Function::cos, values); }
    void exp(std::vector<double>& values) { apply(Function::exp, values); }
    void log(std::vector<double>& values) { apply(Function::log, values); }
};

// The C library's functions, for kernel tests and benchmarks.
class LibmMath final : public NumpyMath {
public:
    void apply(Function function, std::vector<double>& values) override {
        for (double& v : values) v = apply(function, v);
    }
    double apply(Function function, double v) override {
        switch (function) {
            case Function::arctan: return std::atan(v);
            case Function::arccos: return std::acos(v);
            case Function::sin: return std::sin(v);
            case Function::cos: return std::cos(v);
            case Function::tan: return std::tan(v);
            case Function::exp: return std::exp(v);
            case Function::log: return std::log(v);
        }
        return v;
    }
    double power(double v, int exponent) override { return std::pow(v, static_cast<double>(exponent)); }
    double power(float v, int exponent) override {
        return std::pow(static_cast<double>(v), static_cast<double>(exponent));
    }
    void power(std::vector<float>& values, int exponent) override {
        // numpy squares a float32 array as one float32 product per element.
        for (float& v : values) v = exponent == 2 ? v * v : std::pow(v, static_cast<float>(exponent));
    }
};

}  // namespace tovalux
