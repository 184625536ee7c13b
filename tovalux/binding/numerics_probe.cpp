#include "binding/numerics_probe.h"

#include "binding/numpy_numerics.h"

#include <cstring>
#include <string>
#include <utility>

namespace tovalux::py {

namespace {

PyObject* probe(PyObject*, PyObject* args) {
    const char* name = nullptr;
    PyObject* values = nullptr;
    if (!PyArg_ParseTuple(args, "sO:__numerics__", &name, &values)) return nullptr;
    try {
        static const std::pair<const char*, HostNumerics::Function> kFunctions[] = {
            {"arctan", HostNumerics::Function::arctan},
            {"sin", HostNumerics::Function::sin},
            {"cos", HostNumerics::Function::cos},
            {"exp", HostNumerics::Function::exp},
            {"log", HostNumerics::Function::log}};
        const bool power = std::strcmp(name, "power") == 0, float32_power = std::strcmp(name, "float32 power") == 0;
        const HostNumerics::Function* function = nullptr;
        for (const auto& [known, f] : kFunctions)
            if (std::strcmp(known, name) == 0) function = &f;
        if (!function && !power && !float32_power) raise(ErrorKind::ValueError, std::string("no function ") + name);
        PyRef items = check(PySequence_Fast(values, "values must be a sequence"));
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
        PyRef out = check(PyList_New(count));
        NumpyNumerics numerics;
        for (Py_ssize_t i = 0; i < count; ++i) {
            const double v = as_double(PySequence_Fast_GET_ITEM(items.get(), i));
            const double result = function        ? numerics.apply(*function, v)
                                  : float32_power ? numerics.power(static_cast<float>(v), 2)
                                                  : numerics.power(v, 2);
            PyList_SET_ITEM(out.get(), i, new_float(result).release());
        }
        return out.release();
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

PyMethodDef probe_def = {"__numerics__", probe, METH_VARARGS, nullptr};

}  // namespace

PyRef numerics_probe() {
    PyRef module_name = new_str("tovalux");
    return check(PyCMethod_New(&probe_def, nullptr, module_name.get(), nullptr));
}

}  // namespace tovalux::py
