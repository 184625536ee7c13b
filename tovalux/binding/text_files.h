// The text files the Python code opens, as it opens and reads them: open(path, "r")
// with the builtin open taken at start-up, the with statement over it, and the text
// of an open file, read by the module itself where that gives exactly what the
// host's read would.
#pragma once

#include "binding/binding.h"
#include "core/reused_storage.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tovalux::py {

// open(path, "r") with the builtin open taken at start-up, as the Python code calls it.
PyRef open_text(PyObject* path, int line = __builtin_LINE());

// The with statement over a context manager: __enter__ and __exit__ looked up on its
// type and __enter__ called as the host's with statement does; exit() or
// exit_with_error() ends the block.
class WithBlock {
public:
    WithBlock(PyRef manager, int line);
    // What __enter__ returned: the `f` of `with open(path) as f`.
    PyObject* entered() const { return entered_.get(); }
    // __exit__(None, None, None).
    void exit(int line);
    // __exit__(type, value, traceback) of the host's error now set; an error of
    // __exit__ replaces it, with it as its context.
    void exit_with_error();

private:
    PyRef manager_, exit_, entered_;
};

// Runs `use(f)` in `with open(path, "r") as f:`: the file's __exit__ runs on every
// path, with the error that leaves `use`.
template <class Use>
auto with_open(PyObject* path, int line, Use&& use) -> decltype(use(nullptr)) {
    WithBlock block(open_text(path, line), line);
    try {
        if constexpr (std::is_void_v<decltype(use(nullptr))>) {
            use(block.entered());
            block.exit(line);
        } else {
            auto result = use(block.entered());
            block.exit(line);
            return result;
        }
    } catch (...) {
        const int error_line = set_error_from_current_exception();
        block.exit_with_error();
        throw HostError{error_line};
    }
}

// The bytes of a file the module read itself, followed by a NUL as a host str's
// text is, in a block of the module's reused storage (core/reused_storage.h) shared
// by the copies of this holder: views of them stay valid while any copy lives, and
// the block goes back to the storage with the last.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(std::shared_ptr<const char> data, std::size_t size) : data_(std::move(data)), size_(size) {}
    // The same of a text the host read.
    static FileBytes copy_of(std::string_view text);
    std::string_view view() const { return std::string_view(data_.get(), size_); }

private:
    std::shared_ptr<const char> data_;
    std::size_t size_ = 0;
};

// The text still to be read from `file`, an object the builtin open gave, read by
// the module itself (fstat and pread on its descriptor, the host's lock released),
// given when, and only when, it is exactly what the file's read() would give: the
// builtin open is the host's own, so `file` is its text file; its codec is one that
// decodes ASCII bytes to the same characters; the file is a regular one; its bytes
// are ASCII without '\r'. Nothing otherwise, with no error set: the file's position
// is untouched, and the caller reads it with the host's own calls.
std::optional<FileBytes> own_file_text(PyObject* file);

// How the Python code takes a text file's text.
enum class TextRead {
    whole,  // f.read()
    lines,  // f.readlines(): decoded a chunk at a time, as iteration decodes it
};

// The text of an open text file in place, without a copy: the module's own bytes,
// or the host's str (the lines joined) read by str_view.
class HostText {
public:
    HostText(PyObject* file, TextRead how, int line = __builtin_LINE());
    operator std::string_view() const { return text_; }

private:
    FileBytes own_;
    PyRef str_;
    std::string_view text_;
};

// with open(path, "r") as f: text = f.read(); f.close()  (the closing inside the block
// as well): the whole text, in the module's reused storage.
FileBytes read_text(PyObject* path, int line = __builtin_LINE());
}  // namespace tovalux::py
