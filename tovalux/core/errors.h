// Errors raised by the numeric kernels. Kernels never see the host's types; they
// throw `Error` with the kind of host exception the analysis must surface, and the
// binding layer turns it into that exception with the function's traceback entry.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tovalux {

enum class ErrorKind {
    ValueError,
    IndexError,
    KeyError,
    TypeError,
    ZeroDivisionError,
    RuntimeError,
    NameError,
    UnboundLocalError,
    OverflowError,
    MemoryError,
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, std::string message, int line = __builtin_LINE())
        : std::runtime_error(std::move(message)), kind_(kind), line_(line) {}
    ErrorKind kind() const noexcept { return kind_; }
    // Source line of the failing statement, shown in the traceback entry.
    int line() const noexcept { return line_; }

private:
    ErrorKind kind_;
    int line_;
};

[[noreturn]] inline void raise(ErrorKind kind, std::string message, int line = __builtin_LINE()) {
    throw Error(kind, std::move(message), line);
}

// The two messages of a failed unpacking into `expected` names, as the module
// reports them everywhere: too many items, or only `found` of them.
std::string unpack_message(std::size_t found, std::size_t expected);

[[noreturn]] inline void raise_unpack(std::size_t found, std::size_t expected, int line = __builtin_LINE()) {
    throw Error(ErrorKind::ValueError, unpack_message(found, expected), line);
}

// Checks that a fixed-size unpacking of a sequence of `size` items into `expected`
// names succeeds.
inline void check_unpack(std::size_t size, std::size_t expected, int line = __builtin_LINE()) {
    if (size != expected) raise_unpack(size, expected, line);
}

}  // namespace tovalux
