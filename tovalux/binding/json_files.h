// The scan and point files as the analyses read them: json.load(open(path)), with
// `json` looked up in the module namespace at each read. While `json.load` is the
// host's own function (and nothing it calls has been replaced), the text the
// host's file gives is read by the module's own reader (core/json_scan.h) with the
// host's lock released, and the analyses run on plain C++ data. Where `json.load`
// is someone else's, or the reader is not certain of the text, the host's
// json.load reads it, with its own results, errors and traceback entries.
//
// The file is opened with the builtin open the module took at start-up, as
// open(path, "r") in a with-block. While `json.load` is the host's own, the module
// reads the open file's bytes itself where they are exactly the host's text
// (own_file_text); json.load is then not called for a text the reader takes, as
// there is no read error for it to report, and it is given the str of those bytes
// for a text the reader leaves to it. Otherwise the file is read once with its own
// read() called from inside json.load.
#pragma once

#include "binding/binding.h"
#include "binding/text_files.h"
#include "core/json_scan.h"

#include <optional>
#include <string_view>
#include <utility>

namespace tovalux::py {

// A file read by the module's reader (fast()) or by the host (host()).
template <class Data>
class JsonFile {
public:
    // `text`: the host's str the data was read from, kept while the data may still
    // read profiles from it.
    JsonFile(Data data, PyRef text) : fast_(std::move(data)), text_(std::move(text)) {}
    // `bytes`: the same, read by the module itself.
    JsonFile(Data data, FileBytes bytes) : fast_(std::move(data)), bytes_(std::move(bytes)) {}
    explicit JsonFile(PyRef parsed) : host_(std::move(parsed)) {}

    const Data* fast() const { return fast_ ? &*fast_ : nullptr; }
    // json.load's object; for a file the module read, built from its data the way
    // json.load builds it (dicts in key order, lists, ints and floats).
    PyRef host() const;

private:
    std::optional<Data> fast_;
    PyRef host_;
    PyRef text_;
    FileBytes bytes_;
};

using KeyedScanFile = JsonFile<KeyedScan>;
using PointListFile = JsonFile<JsonPoints>;

// How the module reads a keyed scan file's profiles: all at once; or each at its
// first use (the text checked whole at once, and kept), for an analysis that takes
// only some; or every profile's x and z alone, read as the text is checked, for an
// analysis that takes nothing else.
enum class ProfileReading { whole, on_demand, xz_columns };

// A keyed scan file whose profiles are under `prefix` + index ("table", "scan").
KeyedScanFile load_keyed_scan(PyObject* path, std::string_view prefix, ProfileReading reading = ProfileReading::whole,
                              int line = __builtin_LINE());
// A point list file.
PointListFile load_point_list(PyObject* path, int line = __builtin_LINE());

// The host objects of the module's own data.
PyRef host_points(const JsonPoints& points);
PyRef host_keyed_scan(const KeyedScan& scan);

template <>
inline PyRef JsonFile<KeyedScan>::host() const {
    return fast_ ? host_keyed_scan(*fast_) : host_;
}
template <>
inline PyRef JsonFile<JsonPoints>::host() const {
    return fast_ ? host_points(*fast_) : host_;
}

}  // namespace tovalux::py
