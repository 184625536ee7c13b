#include "binding/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace tovalux::py {

namespace {

// Whether the builtin open taken at start-up is the host's own io.open: then what it
// gives for (path, "r") is the host's text file, of io's exact types. Fixed for the
// life of the process, so this is decided once, with io's text file type.
PyTypeObject* host_text_file_type() {
    static PyTypeObject* const type = []() -> PyTypeObject* {
        PyRef io_name(PyUnicode_FromString("_io"));
        PyRef io(io_name ? PyImport_GetModule(io_name.get()) : nullptr);  // imported by the host's start-up
        PyRef io_open(io ? PyObject_GetAttrString(io.get(), "open") : nullptr);
        PyRef text_file(io_open ? PyObject_GetAttrString(io.get(), "TextIOWrapper") : nullptr);
        if (!text_file || !PyType_Check(text_file.get())) {
            PyErr_Clear();
            return nullptr;
        }
        if (builtin(Builtin::open) != io_open.get()) return nullptr;
        return reinterpret_cast<PyTypeObject*>(text_file.release());  // kept for the life of the process
    }();
    return type;
}

// Whether the codec named `encoding` (what the host's text file asked the codec
// registry for) is one of the host's own codecs that decode every ASCII byte to the
// same character, one byte at a time: UTF-8, ASCII and Latin-1, as the encodings
// package defines them (their incremental decoder, which the text file decodes
// with, still the package's class). The registry gives the entry the file's open
// has just looked up, so nothing is imported here.
bool ascii_transparent_codec(PyObject* encoding) {
    static constexpr struct {
        const char* name;
        const char* module;
    } kCodecs[] = {{"utf-8", "encodings.utf_8"}, {"ascii", "encodings.ascii"}, {"iso8859-1", "encodings.latin_1"}};
    const char* text = PyUnicode_Check(encoding) ? PyUnicode_AsUTF8(encoding) : nullptr;
    PyRef codec(text ? _PyCodec_Lookup(text) : nullptr);
    PyRef name(codec ? PyObject_GetAttrString(codec.get(), "name") : nullptr);
    PyRef decoder(name ? PyObject_GetAttrString(codec.get(), "incrementaldecoder") : nullptr);
    const char* name_text = decoder && PyUnicode_CheckExact(name.get()) ? PyUnicode_AsUTF8(name.get()) : nullptr;
    if (!name_text) {
        PyErr_Clear();
        return false;
    }
    for (const auto& known : kCodecs) {
        if (std::strcmp(name_text, known.name) != 0) continue;
        PyRef module_name(PyUnicode_FromString(known.module));
        PyRef module(module_name ? PyImport_GetModule(module_name.get()) : nullptr);
        PyRef own(module ? PyObject_GetAttrString(module.get(), "IncrementalDecoder") : nullptr);
        PyErr_Clear();
        return own && own.get() == decoder.get();
    }
    return false;
}

// Whether every byte is ASCII and none is '\r': then every ASCII-compatible
// encoding the host may take as the default decodes the bytes to the same
// characters, and universal newlines leave them as they are. `data` is aligned as
// new[] aligns it. Four words a step with two running words: every byte's bits in
// `any`, and in `all` the high bit of each byte lane that held no '\r' in any word
// (for an ASCII byte b, (b ^ '\r') + 0x7f reaches 0x80 unless b is '\r', with no
// carry into the next lane). On the board this costs a quarter of a byte loop's time.
bool ascii_without_cr(const char* data, std::size_t size) {
    using Word = std::uintptr_t;
    constexpr Word ones = ~Word(0) / 0xff;  // 0x0101...
    constexpr Word highs = ones * 0x80, lows = ones * 0x7f, crs = ones * '\r';
    const char* text = static_cast<const char*>(__builtin_assume_aligned(data, sizeof(Word)));
    Word any = 0, all = highs;
    std::size_t i = 0;
    for (; i + 4 * sizeof(Word) <= size; i += 4 * sizeof(Word)) {
        Word w[4];
        std::memcpy(w, text + i, sizeof w);
        any |= w[0] | w[1] | w[2] | w[3];
        all &= ((w[0] ^ crs) + lows) & ((w[1] ^ crs) + lows) & ((w[2] ^ crs) + lows) & ((w[3] ^ crs) + lows);
    }
    for (; i < size; ++i) {
        any |= static_cast<unsigned char>(text[i]);
        if (text[i] == '\r') all = 0;
    }
    return (any & highs) == 0 && (all & highs) == highs;
}

// The host's text files read a file that reports no size in chunks of this size, as
// the files of /proc report none and answer a read only from where the last ended.
constexpr std::size_t kFirstChunk = 8192;

// A block of the module's reused storage for `size` bytes; null when the memory runs out.
SharedBlock file_block(std::size_t size) {
    try {
        return take_shared_block(size);
    } catch (const std::bad_alloc&) {
        return SharedBlock();
    }
}

// What is left of the regular file open at `fd`, from its position to its end, read
// by pread so that the position stays where it is, into a block of the module's
// reused storage; nothing when it is no regular file, its size does not fit the
// memory, or any read fails or is interrupted (the host's read then reads it all
// again, or fails, or runs the signal handlers, as its own read does).
std::optional<FileBytes> read_regular_file(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) return std::nullopt;
    // One byte more than the size, so that a file grown since fstat shows, and room
    // for the NUL after the text. On the board off_t is wider than size_t.
    if (static_cast<unsigned long long>(st.st_size) >= std::numeric_limits<std::size_t>::max() / 2)
        return std::nullopt;
    std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : kFirstChunk, size = 0;
    SharedBlock data = file_block(capacity);
    if (!data) return std::nullopt;
    for (;;) {
        const std::size_t room = capacity - size;
        const ssize_t n = ::pread(fd, data.get() + size, room, start + static_cast<off_t>(size));
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        // A read that stops short at the size fstat gave has met the end: no read
        // that finds nothing is needed. A file that reports no size, or a size it
        // does not hold (as /proc's and /sys's files do), is read until one finds nothing.
        if (static_cast<std::size_t>(n) < room && start + static_cast<off_t>(size) == st.st_size) break;
        if (size == capacity) {
            if (capacity > std::numeric_limits<std::size_t>::max() / 4) return std::nullopt;
            SharedBlock larger = file_block(capacity * 2);
            if (!larger) return std::nullopt;
            std::memcpy(larger.get(), data.get(), size);
            data = std::move(larger);
            capacity *= 2;
        }
    }
    data.get()[size] = '\0';  // as the host's str ends: a reader may look one character on
    return FileBytes(std::move(data), size);
}

PyRef call_method(PyObject* object, const char* name, int line) {
    return check(PyObject_CallMethodObjArgs(object, interned_str(name), nullptr), line);
}

#ifndef TOVALUX_WITH_NAMES_THE_MISSING_METHOD
#define TOVALUX_WITH_NAMES_THE_MISSING_METHOD 0
#endif

// The with statement's error for a context manager without __enter__ or __exit__.
void raise_missing_context_method(PyObject* object, const char* name, bool exit_method) {
    if (TOVALUX_WITH_NAMES_THE_MISSING_METHOD) {
        PyErr_SetObject(PyExc_AttributeError, interned_str(name));
        return;
    }
    PyErr_Format(PyExc_TypeError, "'%.200s' object does not support the context manager protocol%s",
                 Py_TYPE(object)->tp_name, exit_method ? " (missed __exit__ method)" : "");
}

// The special method `name` of `object` as the with statement finds it: on its type,
// bound to it.
PyRef special_method(PyObject* object, const char* name, bool exit_method, int line) {
    PyObject* found = _PyType_Lookup(Py_TYPE(object), interned_str(name));  // borrowed
    if (!found) {
        if (!PyErr_Occurred()) raise_missing_context_method(object, name, exit_method);
        throw HostError{line};
    }
    if (descrgetfunc get = Py_TYPE(found)->tp_descr_get)
        return check(get(found, object, reinterpret_cast<PyObject*>(Py_TYPE(object))), line);
    return PyRef::borrow(found);
}

}  // namespace

PyRef open_text(PyObject* path, int line) { return call(builtin(Builtin::open), {path, interned_str("r")}, line); }

WithBlock::WithBlock(PyRef manager, int line) : manager_(std::move(manager)) {
    PyRef enter = special_method(manager_.get(), "__enter__", false, line);
    exit_ = special_method(manager_.get(), "__exit__", true, line);
    entered_ = call(enter.get(), {}, line);
}

void WithBlock::exit(int line) {
    PyRef exit = std::move(exit_);
    call(exit.get(), {Py_None, Py_None, Py_None}, line);
}

void WithBlock::exit_with_error() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback) PyException_SetTraceback(value, traceback);
    PyRef exit = std::move(exit_);
    PyRef answer(PyObject_CallFunctionObjArgs(exit.get(), type, value, traceback ? traceback : Py_None, nullptr));
    if (!answer) {
        _PyErr_ChainExceptions(type, value, traceback);
        return;
    }
    // An __exit__ that answers true would let the Python code go on after the block;
    // the module's readers have nothing to go on with, and the error goes on.
    PyErr_Restore(type, value, traceback);
}

std::optional<FileBytes> own_file_text(PyObject* file) {
    PyTypeObject* text_file = host_text_file_type();
    if (!text_file || Py_TYPE(file) != text_file) return std::nullopt;
    PyRef encoding(PyObject_GetAttrString(file, "encoding"));
    if (!encoding || !ascii_transparent_codec(encoding.get())) {
        PyErr_Clear();
        return std::nullopt;
    }
    const int fd = PyObject_AsFileDescriptor(file);
    if (fd < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    std::optional<FileBytes> bytes;
    {
        WithoutGil unlocked;
        bytes = read_regular_file(fd);
        if (bytes && !ascii_without_cr(bytes->view().data(), bytes->view().size())) bytes.reset();
    }
    return bytes;
}

FileBytes FileBytes::copy_of(std::string_view text) {
    SharedBlock data = file_block(text.size() + 1);
    if (!data) throw std::bad_alloc();
    std::memcpy(data.get(), text.data(), text.size());
    data.get()[text.size()] = '\0';
    return FileBytes(std::move(data), text.size());
}

HostText::HostText(PyObject* file, TextRead how, int line) {
    if (std::optional<FileBytes> own = own_file_text(file)) {
        own_ = std::move(*own);
        text_ = own_.view();
        return;
    }
    if (how == TextRead::whole) {
        str_ = call_method(file, "read", line);
    } else {
        PyRef lines = call_method(file, "readlines", line);
        str_ = check(PyUnicode_Join(interned_str(""), lines.get()), line);
    }
    text_ = str_view(str_.get(), line);
}

FileBytes read_text(PyObject* path, int line) {
    return with_open(path, line, [line](PyObject* file) {
        FileBytes text;
        if (std::optional<FileBytes> own = own_file_text(file)) {
            text = std::move(*own);
        } else {
            PyRef str = call_method(file, "read", line);
            text = FileBytes::copy_of(str_view(str.get(), line));
        }
        call_method(file, "close", line);
        return text;
    });
}

}  // namespace tovalux::py
