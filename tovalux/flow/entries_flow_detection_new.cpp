// Host face of flow_detection_new: the two scan texts (or the files that hold them)
// in, the chosen key out. Conversions and calls only; the reader and the analysis
// are in the flow kernels.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/point_data.h"
#include "flow/flow_detection_new.h"
#include "flow/scan_reader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovalux::entry {

namespace {

using flow::ScanDocument;

// Arguments of up to this many characters are paths; longer ones are the scan
// texts themselves. A length of exactly 400 is read as a path: no useful scan text
// is that short.
constexpr Py_ssize_t kLongestPath = 400;

// Each nested read counts against the host's recursion limit as a call of a
// nested function would, so a deeply nested text raises the host's RecursionError.
class HostNesting final : public flow::Nesting {
public:
    ~HostNesting() override {
        while (levels_ > 0) leave();
    }
    void enter() override {
        if (Py_EnterRecursiveCall("")) throw py::HostError{__LINE__};
        ++levels_;
    }
    void leave() noexcept override {
        Py_LeaveRecursiveCall();
        --levels_;
    }

private:
    std::size_t levels_ = 0;
};

const char* reader_qualname(flow::ReaderLevel level) {
    return level == flow::ReaderLevel::parse_dict ? "tovalux.flow_detection_new.parse_dict"
                                                  : "tovalux.flow_detection_new.parse_list";
}

// eval_new on a text, with the traceback entries of the reader functions an error
// leaves.
ScanDocument eval_new(std::string_view text, HostNesting& nesting) {
    flow::ScanReader reader(nesting);
    nesting.enter();
    try {
        ScanDocument doc = reader.eval_new(text);
        nesting.leave();
        return doc;
    } catch (...) {
        nesting.leave();
        int line = py::set_error_from_current_exception();
        std::vector<flow::ReaderLevel> levels = reader.open_levels();
        for (auto level = levels.rbegin(); level != levels.rend(); ++level)
            py::add_traceback(reader_qualname(*level), line);
        py::add_traceback("tovalux.flow_detection_new.eval_new", line);
        throw py::HostError{line};
    }
}

// The UTF-8 of a host str; a lone surrogate is carried through as the host holds it.
std::string_view utf8_of(PyObject* text, py::PyRef& keep) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(text, &size)) return {data, static_cast<std::size_t>(size)};
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::HostError{__LINE__};
    PyErr_Clear();
    keep = py::check(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
    return {PyBytes_AS_STRING(keep.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(keep.get()))};
}

// eval_new on an argument given as the text itself. A str is read directly; any
// other object gets the host's own replace() calls and their errors.
ScanDocument eval_new(PyObject* data, HostNesting& nesting) {
    py::PyRef text = py::PyRef::borrow(data);
    if (!PyUnicode_Check(data)) {
        try {
            text = py::check(PyObject_CallMethod(data, "replace", "ss", "\n", ""));
            text = py::check(PyObject_CallMethod(text.get(), "replace", "ss", " ", ""));
            if (!PyUnicode_Check(text.get()))
                raise(ErrorKind::TypeError, std::string("scan text must be str, not ") + Py_TYPE(data)->tp_name);
        } catch (...) {
            int line = py::set_error_from_current_exception();
            py::add_traceback("tovalux.flow_detection_new.eval_new", line);
            throw py::HostError{line};
        }
    }
    py::PyRef keep;
    return eval_new(utf8_of(text.get(), keep), nesting);
}

// ---- numpy's reading of a profile that is not rows of numbers ---------------------

py::PyRef host_key(const std::string& key) {
    return py::check(PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "surrogatepass"));
}

py::PyRef host_int_list(const std::int64_t* ints, std::size_t count) {
    py::PyRef list = py::check(PyList_New(static_cast<Py_ssize_t>(count)));
    for (std::size_t k = 0; k < count; ++k) PyList_SET_ITEM(list.get(), k, py::new_int(ints[k]).release());
    return list;
}

// A leaf value whole, or an empty container to be filled.
py::PyRef host_shell(const ScanDocument& doc, const ScanDocument::Value& value) {
    switch (value.kind) {
        case ScanDocument::Kind::Int: return py::new_int(value.number);
        case ScanDocument::Kind::IntList: return host_int_list(doc.ints(value), value.count);
        case ScanDocument::Kind::Rows: {
            py::PyRef rows = py::check(PyList_New(static_cast<Py_ssize_t>(value.count)));
            for (std::size_t r = 0; r < value.count; ++r)
                PyList_SET_ITEM(rows.get(), r, host_int_list(doc.ints(value) + r * value.cols, value.cols).release());
            return rows;
        }
        case ScanDocument::Kind::List: return py::check(PyList_New(static_cast<Py_ssize_t>(value.count)));
        case ScanDocument::Kind::Dict: return py::check(PyDict_New());
    }
    return py::PyRef::borrow(Py_None);
}

// The host object of a read value, built without recursion: the text may nest as
// deep as the host's recursion limit allows.
py::PyRef host_value(const ScanDocument& doc, const ScanDocument::Value& root) {
    struct Open {
        PyObject* container;
        const ScanDocument::Value* value;
        std::size_t next;
    };
    py::PyRef result = host_shell(doc, root);
    std::vector<Open> open;
    if (root.kind == ScanDocument::Kind::List || root.kind == ScanDocument::Kind::Dict)
        open.push_back({result.get(), &root, 0});
    while (!open.empty()) {
        Open top = open.back();
        const bool dict = top.value->kind == ScanDocument::Kind::Dict;
        if (top.next == doc.size(*top.value)) {
            open.pop_back();
            continue;
        }
        ++open.back().next;
        const ScanDocument::Id child_id =
            dict ? doc.entries(*top.value)[top.next].value : doc.items(*top.value)[top.next];
        const ScanDocument::Value& child = doc[child_id];
        py::PyRef shell = host_shell(doc, child);
        PyObject* container = shell.get();
        if (dict) {
            py::PyRef key = host_key(doc.entries(*top.value)[top.next].key);
            py::check_status(PyDict_SetItem(top.container, key.get(), shell.get()));
        } else {
            PyList_SET_ITEM(top.container, top.next, shell.release());
        }
        if ((child.kind == ScanDocument::Kind::List || child.kind == ScanDocument::Kind::Dict) && doc.size(child) > 0)
            open.push_back({container, &child, 0});
    }
    return result;
}

// np.array(np.array(profile) / 1000).tolist()), as the form converts each profile.
py::PyRef converted(PyObject* profile) {
    py::PyRef array = py::np_call("array", {profile});
    py::PyRef thousand = py::new_int(1000);
    py::PyRef divided = py::check(PyNumber_TrueDivide(array.get(), thousand.get()));
    py::PyRef list = py::check(PyObject_CallMethod(divided.get(), "tolist", nullptr));
    return py::np_call("array", {list.get()});
}

void select_columns(PyObject* array) {
    py::PyRef all = py::check(PySlice_New(nullptr, nullptr, nullptr));
    for (long column : {0L, 2L}) {
        py::PyRef at = py::new_int(column);
        py::PyRef key = py::new_tuple({all.get(), at.get()});
        py::check(PyObject_GetItem(array, key.get()));
    }
}

class ModuleLines final : public flow::ParserFormHost {
public:
    LineKb fit(const std::vector<double>& xs, const std::vector<double>& zs) override {
        return py::call_linear_fit(xs, zs);
    }
    bool own_point_tests() override {
        return py::bound_to_own(EntryId::straight_line_equation_for_y) && py::bound_to_own(EntryId::euclidean_distance);
    }
    double line_z(double k, double b, double x) override { return py::call_straight_line_equation_for_y(k, b, x); }
    double distance(double k, double b, double x, double z) override { return py::call_euclidean_distance(k, b, x, z); }
    void convert_irregular(const ScanDocument& table_doc, const ScanDocument::Value& table,
                           const ScanDocument& scan_doc, const ScanDocument::Value& scan) override {
        py::PyRef table_profile = host_value(table_doc, table);
        py::PyRef scan_profile = host_value(scan_doc, scan);
        py::PyRef table_array = converted(table_profile.get());
        py::PyRef scan_array = converted(scan_profile.get());
        select_columns(table_array.get());
        select_columns(scan_array.get());
    }
};

}  // namespace

py::PyRef flow_detection_new(EntryArgs args) {
    PyObject* table_arg = args[0];
    PyObject* line_arg = args[1];
    HostNesting nesting;
    nesting.enter();  // this call's own frame

    const Py_ssize_t length = PyObject_Length(table_arg);
    if (length < 0) throw py::HostError{__LINE__};
    ScanDocument table, scan;
    if (length <= kLongestPath) {
        table = eval_new(std::string_view(py::read_text(table_arg)), nesting);
        scan = eval_new(std::string_view(py::read_text(line_arg)), nesting);
    } else {
        table = eval_new(table_arg, nesting);
        scan = eval_new(line_arg, nesting);
    }

    ModuleLines lines;
    return py::new_str(flow::flow_detection_new(table, scan, lines));
}

}  // namespace tovalux::entry
