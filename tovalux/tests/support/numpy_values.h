// numpy's own values of its CPU-dispatched functions, for kernel tests that compare
// a kernel with numpy bit for bit whatever routines numpy picks on the machine.
//
// The reference script prints every such value it computes as a line
//   numpy <function> <argument as float.hex()> <value as float.hex()>
// (the Python helper `kNumpyValuePy` below does it), or writes many of them as arrays
// of arguments and values (reference::run_written); `NumpyValues` takes them and gives
// the kernel exactly those values, so the rest of the kernel's arithmetic
// is what the comparison tests. Each test runs once per `kNumpyModes` entry: numpy
// as it runs here, and on x86 also numpy with its AVX-512 routines switched off
// (other processors have no such routines: the second run would repeat the first).
#pragma once

#include "support/plain_numerics.h"
#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace reference {

struct NumpyMode {
    const char* name;
    const char* environment;  // for reference::run
};
inline const NumpyMode kNumpyModes[] = {
    {"as_numpy_runs_here", ""},
#if defined(__x86_64__) || defined(__i386__)
    {"avx512_routines_off", "NPY_DISABLE_CPU_FEATURES='AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL'"},
#endif
};
inline void PrintTo(const NumpyMode& mode, std::ostream* os) { *os << mode.name; }

// Python: numpy_value(name, argument, value) prints the line and returns value.
inline const char* const kNumpyValuePy = R"(
def numpy_value(name, argument, value):
    print("numpy", name, float(argument).hex(), float(value).hex())
    return value
)";

class NumpyValues final : public tovalux::PlainNumerics {
public:
    // Keeps the "numpy ..." lines of `lines` and returns the others, in order.
    std::vector<std::string> take(const std::vector<std::string>& lines) {
        std::vector<std::string> rest;
        for (const std::string& line : lines) {
            std::istringstream fields(line);
            std::string tag, name, argument, value;
            if (!(fields >> tag >> name >> argument >> value) || tag != "numpy") {
                rest.push_back(line);
                continue;
            }
            values_[name][bits(std::strtod(argument.c_str(), nullptr))] = std::strtod(value.c_str(), nullptr);
        }
        return rest;
    }

    // numpy's `name` of each of `arguments` is the value at the same place in `values`.
    void add(const std::string& name, const std::vector<double>& arguments, const std::vector<double>& values) {
        ASSERT_EQ(arguments.size(), values.size()) << "numpy " << name;
        auto& of = values_[name];
        for (std::size_t i = 0; i < arguments.size(); ++i) of[bits(arguments[i])] = values[i];
    }

    void apply(Function function, std::vector<double>& values) override {
        for (double& v : values) v = apply(function, v);
    }
    double apply(Function function, double v) override { return at(name_of(function), v); }
    double power(double v, int exponent) override { return at("power" + std::to_string(exponent), v); }
    double power(float v, int exponent) override { return at("float32_power" + std::to_string(exponent), v); }
    void power(std::vector<float>& values, int exponent) override {
        for (float& v : values) v = static_cast<float>(at("float32_array_power" + std::to_string(exponent), v));
    }

private:
    static std::string name_of(Function function) {
        switch (function) {
            case Function::arctan: return "arctan";
            case Function::arccos: return "arccos";
            case Function::sin: return "sin";
            case Function::cos: return "cos";
            case Function::tan: return "tan";
            case Function::exp: return "exp";
            case Function::log: return "log";
        }
        return "";
    }
    static std::uint64_t bits(double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    double at(const std::string& name, double argument) {
        if (const auto of = values_.find(name); of != values_.end()) {
            if (const auto found = of->second.find(bits(argument)); found != of->second.end()) return found->second;
        }
        ADD_FAILURE() << "the reference gave no numpy " << name << " of " << hex(argument);
        return std::nan("");
    }
    std::map<std::string, std::unordered_map<std::uint64_t, double>> values_;  // by name, then the argument's bits
};

}  // namespace reference
