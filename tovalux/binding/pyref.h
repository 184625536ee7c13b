// One owned reference to a host object.
#pragma once

#include "capi_compat.h"

#include <utility>

namespace tovalux::py {

// Owns at most one reference and drops it when destroyed; a null holder is allowed, since every
// count change uses the X forms.
class PyRef {
public:
    PyRef() noexcept = default;
    // Takes over a new reference (may be null).
    explicit PyRef(PyObject* owned) noexcept : obj_(owned) {}
    // Takes its own reference first, so the result owns one like any other holder.
    static PyRef borrow(PyObject* borrowed) noexcept {
        Py_XINCREF(borrowed);
        return PyRef(borrowed);
    }
    PyRef(const PyRef& other) noexcept : obj_(other.obj_) { Py_XINCREF(obj_); }
    PyRef(PyRef&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    // Taking `other` by value serves both copy and move; the old object is released when `other`
    // dies, after the new one is held.
    PyRef& operator=(PyRef other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }
    ~PyRef() { Py_XDECREF(obj_); }

    PyObject* get() const noexcept { return obj_; }
    PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
    explicit operator bool() const noexcept { return obj_ != nullptr; }

private:
    PyObject* obj_ = nullptr;
};

}  // namespace tovalux::py
