// Values that must take the host's arithmetic.
//
// The kernels compute on doubles. Where an entry receives values whose host
// arithmetic is not that double arithmetic (numpy float32 or object arrays, ints
// beyond the exact range, fractions, subclasses with operators of their own), its
// result must still be what the host computes for them. Such an algorithm is
// written once, as a template over its number type in the kernel's header beside
// the double kernel, which instantiates it with double; the entry file passes
// `py::HostNumber`, whose operators are the host's: +, -, *, / are PyNumber_Add,
// _Subtract, _Multiply and _TrueDivide, `abs` is the builtin abs, comparisons are
// the host's rich comparisons. Constants are written as the Python code writes
// them: an int literal becomes a host int, a double literal a host float. Where
// the Python code calls a function (math.fabs, np.sqrt, round), the template takes
// it as an argument, so each side passes its own. C++ leaves the order of the
// operands of an operation open, while the host's errors and warnings depend on
// it: where both operands are computed, compute them in statements of their own,
// left first, as in
//
//   template <class Num, class Fabs, class Sqrt>
//   Num line_distance(const Num& k, const Num& h, const Num& x, const Num& y, Fabs&& fabs, Sqrt&& sqrt) {
//       const Num numerator = fabs(h + k * (x - 0) - y);
//       const Num denominator = sqrt(k * k + 1);
//       return numerator / denominator;
//   }
//
// `py::plain_number` (binding.h) decides whether a value may take the double path.
#pragma once

#include "binding/binding.h"

#include <utility>
#include <vector>

namespace tovalux::py {

class HostNumber {
public:
    explicit HostNumber(PyRef value) : value_(std::move(value)) {}
    // A borrowed host value.
    static HostNumber of(PyObject* value) { return HostNumber(PyRef::borrow(value)); }
    HostNumber(int v) : value_(new_int(v)) {}        // NOLINT: literals as the host writes them
    HostNumber(long long v) : value_(new_int(v)) {}  // NOLINT
    HostNumber(double v) : value_(new_float(v)) {}   // NOLINT

    PyObject* get() const { return value_.get(); }
    const PyRef& ref() const { return value_; }

    friend HostNumber operator+(const HostNumber& a, const HostNumber& b) {
        return HostNumber(check(PyNumber_Add(a.get(), b.get())));
    }
    friend HostNumber operator-(const HostNumber& a, const HostNumber& b) {
        return HostNumber(check(PyNumber_Subtract(a.get(), b.get())));
    }
    friend HostNumber operator*(const HostNumber& a, const HostNumber& b) {
        return HostNumber(check(PyNumber_Multiply(a.get(), b.get())));
    }
    friend HostNumber operator/(const HostNumber& a, const HostNumber& b) {
        return HostNumber(check(PyNumber_TrueDivide(a.get(), b.get())));
    }
    friend HostNumber operator-(const HostNumber& a) { return HostNumber(check(PyNumber_Negative(a.get()))); }
    // The builtin abs.
    friend HostNumber abs(const HostNumber& a) { return HostNumber(check(PyNumber_Absolute(a.get()))); }
    // a ** b.
    friend HostNumber pow(const HostNumber& a, const HostNumber& b) {
        return HostNumber(check(PyNumber_Power(a.get(), b.get(), Py_None)));
    }

    friend bool operator<(const HostNumber& a, const HostNumber& b) { return compare(a, b, Py_LT); }
    friend bool operator>(const HostNumber& a, const HostNumber& b) { return compare(a, b, Py_GT); }
    friend bool operator<=(const HostNumber& a, const HostNumber& b) { return compare(a, b, Py_LE); }
    friend bool operator>=(const HostNumber& a, const HostNumber& b) { return compare(a, b, Py_GE); }
    friend bool operator==(const HostNumber& a, const HostNumber& b) { return compare(a, b, Py_EQ); }

private:
    static bool compare(const HostNumber& a, const HostNumber& b, int op) {
        int result = PyObject_RichCompareBool(a.get(), b.get(), op);
        check_status(result);
        return result == 1;
    }

    PyRef value_;
};

// A host list of the values, in order.
inline PyRef host_list(const std::vector<HostNumber>& values) {
    std::vector<PyRef> items;
    items.reserve(values.size());
    for (const HostNumber& v : values) items.push_back(v.ref());
    return new_list(std::move(items));
}

// A function of the module namespace applied to host numbers: `math.fabs` or
// `np.sqrt`, looked up at each call as the Python code looks it up.
class HostFunction {
public:
    HostFunction(const char* module, const char* name) : module_(module), name_(name) {}
    HostNumber operator()(const HostNumber& v) const {
        return HostNumber(call(attr(global(module_).get(), name_).get(), {v.get()}));
    }

private:
    const char* module_;
    const char* name_;
};

}  // namespace tovalux::py
