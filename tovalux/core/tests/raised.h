// The error a kernel raises, as the host sees it: its kind and its text.
#pragma once

#include "core/errors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tovalux {

struct Raised {
    ErrorKind kind;
    std::string message;

    friend bool operator==(const Raised& a, const Raised& b) { return a.kind == b.kind && a.message == b.message; }
    friend std::ostream& operator<<(std::ostream& out, const Raised& r) {
        return out << "error kind " << static_cast<int>(r.kind) << ": \"" << r.message << '"';
    }
};

// What `body` raises; a test failure (and a RuntimeError without text) where it
// raises nothing.
template <class Body>
Raised raised(Body&& body) {
    try {
        body();
    } catch (const Error& e) {
        return {e.kind(), e.what()};
    }
    ADD_FAILURE() << "no error";
    return {ErrorKind::RuntimeError, ""};
}

}  // namespace tovalux
