#include "binding/json_files.h"

#include "binding/state.h"

namespace tovalux::py {

namespace {

// ---- the host's json.load, as taken at start-up ----------------------------------

struct HostJson {
    PyObject* load = nullptr;     // json.load
    PyObject* loads = nullptr;    // json.loads, which load calls through its globals
    PyObject* decoder = nullptr;  // json._default_decoder, which loads uses
    PyObject* decoder_type = nullptr;
    PyObject* decode = nullptr;      // JSONDecoder.decode
    PyObject* raw_decode = nullptr;  // JSONDecoder.raw_decode
    PyObject* scan_once = nullptr;   // the decoder's scanner
};
HostJson host_json;

PyObject* dict_item(PyObject* dict, const char* name) {
    return dict && PyDict_Check(dict) ? PyDict_GetItemString(dict, name) : nullptr;  // borrowed
}

// A function still as the json module defines it: its code and keyword defaults
// (all None: no decoder class or hook) untouched.
bool plain_function(PyObject* function, PyObject* code) {
    if (!PyFunction_Check(function) || PyFunction_GET_CODE(function) != code) return false;
    PyObject* defaults = PyFunction_GET_KW_DEFAULTS(function);
    if (!defaults || !PyDict_CheckExact(defaults)) return false;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(defaults, &pos, &key, &value))
        if (value != Py_None) return false;
    return true;
}

PyObject* load_code = nullptr;
PyObject* loads_code = nullptr;

// Whether `load`, as the namespace gives it now, is the host's json.load with
// everything it reaches for a text the module's reader takes: then json.load of
// the file gives what the reader gives.
bool host_json_intact(PyObject* load) {
    const HostJson& j = host_json;
    if (!j.load || load != j.load || !plain_function(load, load_code)) return false;
    PyObject* globals = PyFunction_GET_GLOBALS(load);
    if (dict_item(globals, "loads") != j.loads || !plain_function(j.loads, loads_code)) return false;
    if (dict_item(globals, "_default_decoder") != j.decoder || Py_TYPE(j.decoder) != (PyTypeObject*)j.decoder_type)
        return false;
    PyObject* type_dict = reinterpret_cast<PyTypeObject*>(j.decoder_type)->tp_dict;
    if (dict_item(type_dict, "decode") != j.decode || dict_item(type_dict, "raw_decode") != j.raw_decode) return false;
    PyRef scan_once(PyObject_GetAttrString(j.decoder, "scan_once"));
    if (!scan_once) PyErr_Clear();
    return scan_once.get() == j.scan_once;
}

// ---- the file handed to json.load -------------------------------------------------
//
// json.load(fp) is loads(fp.read()). The module hands json.load a stand-in whose
// read() either reads the real file, keeps its text and gives json.load the
// text "0" to decode (the reading then happens inside json.load, so an error of
// the file's read() reaches the host through json.load's own frame), or gives
// json.load a text read before (the host then parses it, with its own errors and
// traceback entries).

struct TextSource {
    PyObject_HEAD PyObject* file;  // the file to read, or null
    PyObject* text;                // the text read, or the text to give
};

PyObject* text_source_read(PyObject* self, PyObject*) {
    auto* source = reinterpret_cast<TextSource*>(self);
    if (!source->file) return Py_NewRef(source->text ? source->text : Py_None);
    PyObject* text = PyObject_CallMethod(source->file, "read", nullptr);
    if (!text) return nullptr;
    Py_XSETREF(source->text, text);
    return PyUnicode_FromString("0");
}

void text_source_dealloc(PyObject* self) {
    auto* source = reinterpret_cast<TextSource*>(self);
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(source->file);
    Py_XDECREF(source->text);
    type->tp_free(self);
    Py_DECREF(type);
}

PyMethodDef text_source_methods[] = {
    {"read", text_source_read, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot text_source_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(text_source_dealloc)},
    {Py_tp_methods, text_source_methods},
    {0, nullptr},
};

PyType_Spec text_source_spec = {"tovalux._TextSource", sizeof(TextSource), 0, Py_TPFLAGS_DEFAULT, text_source_slots};

PyObject* text_source_type = nullptr;

PyRef text_source(PyObject* file, PyObject* text, int line) {
    PyRef source = check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(text_source_type), 0), line);
    auto* s = reinterpret_cast<TextSource*>(source.get());
    s->file = Py_XNewRef(file);
    s->text = Py_XNewRef(text);
    return source;
}

PyObject* json_module = nullptr;  // the json module imported at start-up

// Whether `json.load` in the module namespace is now the host's own, seen without
// running any host code: the namespace still holds the json module imported at
// start-up (a plain module, whose attributes are its dict's) and its `load` is
// intact. Then json.load(open(path)) can be answered before anything is looked up.
bool namespace_json_load_intact() {
    PyObject* json = PyDict_GetItemString(state::globals, "json");  // borrowed
    if (!json || json != json_module || !PyModule_CheckExact(json)) {
        PyErr_Clear();
        return false;
    }
    return dict_item(PyModule_GetDict(json), "load") == host_json.load && host_json_intact(host_json.load);
}

// json.load of the file at `path`, or the module's reading of it by `read`, in
// `with open(path, "r") as f:`. `keep_text`: the reading still reads from the text
// later (profiles read on demand); otherwise the text goes as soon as it is read, so
// that the next file's reading takes its place.
template <class Data, class Read>
JsonFile<Data> load_json(PyObject* path, Read&& read, bool keep_text, int line) {
    return with_open(path, line, [&](PyObject* file) {
        if (namespace_json_load_intact()) {
            if (std::optional<FileBytes> bytes = own_file_text(file)) {
                std::optional<Data> data;
                {
                    WithoutGil unlocked;
                    data = read(bytes->view());
                }
                if (data) return keep_text ? JsonFile<Data>(std::move(*data), std::move(*bytes))
                                           : JsonFile<Data>(std::move(*data), FileBytes());
                PyRef given = text_source(nullptr, new_str(bytes->view()).get(), line);
                return JsonFile<Data>(call(host_json.load, {given.get()}, line));
            }
        }
        PyRef load = attr(global("json").get(), "load", line);
        if (!host_json_intact(load.get())) return JsonFile<Data>(call(load.get(), {file}, line));
        PyRef source = text_source(file, nullptr, line);
        call(load.get(), {source.get()}, line);
        PyRef text = PyRef::borrow(reinterpret_cast<TextSource*>(source.get())->text);
        source = PyRef();
        std::optional<Data> data;
        // The host's text files give exact strs; only ASCII texts are read in
        // place (others would need a UTF-8 copy, and scan files are ASCII).
        if (PyUnicode_CheckExact(text.get()) && PyUnicode_IS_ASCII(text.get())) {
            std::string_view view(static_cast<const char*>(PyUnicode_DATA(text.get())),
                                  static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.get())));
            WithoutGil unlocked;
            data = read(view);
        }
        if (data) return JsonFile<Data>(std::move(*data), keep_text ? std::move(text) : PyRef());
        PyRef given = text_source(nullptr, text.get(), line);
        text = PyRef();
        return JsonFile<Data>(call(load.get(), {given.get()}, line));
    });
}

// ---- host objects of the module's data ---------------------------------------------

PyRef host_number(const JsonPoints& points, std::size_t i, int j) {
    const double v = points.value(i, j);
    return points.is_int(i, j) ? check(PyLong_FromLongLong(static_cast<long long>(v))) : new_float(v);
}

}  // namespace

void state::take_host_json(PyObject* json) {
    HostJson& j = host_json;
    json_module = Py_NewRef(json);
    auto take = [](PyObject* from, const char* name) { return check(PyObject_GetAttrString(from, name)).release(); };
    j.load = take(json, "load");
    j.loads = take(json, "loads");
    j.decoder = take(json, "_default_decoder");
    j.decoder_type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(j.decoder)));
    j.decode = check(PyObject_GetAttrString(j.decoder_type, "decode")).release();
    j.raw_decode = check(PyObject_GetAttrString(j.decoder_type, "raw_decode")).release();
    j.scan_once = take(j.decoder, "scan_once");
    if (PyFunction_Check(j.load)) load_code = Py_NewRef(PyFunction_GET_CODE(j.load));
    if (PyFunction_Check(j.loads)) loads_code = Py_NewRef(PyFunction_GET_CODE(j.loads));
    text_source_type = check(PyType_FromSpec(&text_source_spec)).release();
}

KeyedScanFile load_keyed_scan(PyObject* path, std::string_view prefix, ProfileReading reading, int line) {
    return load_json<KeyedScan>(
        path,
        [prefix, reading](std::string_view text) {
            switch (reading) {
                case ProfileReading::whole: return read_keyed_scan(text, prefix);
                case ProfileReading::on_demand: return read_keyed_scan_on_demand(text, prefix);
                case ProfileReading::xz_columns: break;
            }
            return read_keyed_scan_xz(text, prefix);
        },
        reading == ProfileReading::on_demand, line);
}

PointListFile load_point_list(PyObject* path, int line) {
    return load_json<JsonPoints>(
        path, [](std::string_view text) { return read_point_list(text); }, false, line);
}

PyRef host_points(const JsonPoints& points) {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(points.size())));
    for (std::size_t i = 0; i < points.size(); ++i) {
        PyRef point = check(PyList_New(3));
        for (int j = 0; j < 3; ++j) PyList_SET_ITEM(point.get(), j, host_number(points, i, j).release());
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), point.release());
    }
    return list;
}

PyRef host_keyed_scan(const KeyedScan& scan) {
    PyRef dict = check(PyDict_New());
    for (const KeyedScan::Key& key : scan.keys()) {
        PyRef text = check(PyUnicode_FromStringAndSize(key.text.data(), static_cast<Py_ssize_t>(key.text.size())));
        PyRef value = host_points(scan.profiles()[key.profile]);
        check_status(PyDict_SetItem(dict.get(), text.get(), value.get()));
    }
    return dict;
}

}  // namespace tovalux::py
