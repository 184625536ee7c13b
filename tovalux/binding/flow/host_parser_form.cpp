/*
 * Supplies the parser-based form's host steps. It provides each scan text, read either from a file
 * or from the argument itself, and counts nested reads against the host's recursion limit through
 * enter and leave. It forwards the line fit and point tests to the module's functions. For a
 * profile that is not rows of numbers, it rebuilds the reader's values as host objects and passes
 * them through numpy's conversion. levels_ counts entered levels so the destructor can release any
 * still open after an exception.
 */
#include "binding/flow/host_parser_form.h"

#include "binding/choose.h"
#include "binding/host_number.h"
#include "binding/line_calls.h"
#include "binding/point_data.h"
#include "binding/text_files.h"

#include <vector>

namespace tovalux::flow {

namespace {

using py::PyRef;

// ---- numpy's reading of a profile that is not rows of numbers ---------------------

PyRef host_key(const std::string& key) {
    // surrogatepass lets a lone surrogate that the reader carried in its UTF-8 come back as the
    // same str.
    return py::check(PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "surrogatepass"));
}

PyRef host_int_list(flow::IntPool::View ints, std::size_t count) {
    PyRef list = py::check(PyList_New(static_cast<Py_ssize_t>(count)));
    // PyList_SET_ITEM takes over the reference, so each new int is released into the slot.
    for (std::size_t k = 0; k < count; ++k) PyList_SET_ITEM(list.get(), k, py::new_int(ints[k]).release());
    return list;
}

// A leaf value whole, or an empty container to be filled.
PyRef host_shell(const ScanDocument& doc, const ScanDocument::Value& value) {
    switch (value.kind) {
        case ScanDocument::Kind::Int: return py::new_int(value.number);
        case ScanDocument::Kind::IntList: return host_int_list(doc.ints(value), value.count);
        case ScanDocument::Kind::Rows: {
            PyRef rows = py::check(PyList_New(static_cast<Py_ssize_t>(value.count)));
            for (std::size_t r = 0; r < value.count; ++r)
                PyList_SET_ITEM(rows.get(), r, host_int_list(doc.ints(value) + r * value.cols, value.cols).release());
            return rows;
        }
        // The list gets count empty slots, which host_value fills in index order before returning.
        case ScanDocument::Kind::List: return py::check(PyList_New(static_cast<Py_ssize_t>(value.count)));
        case ScanDocument::Kind::Dict: return py::check(PyDict_New());
    }
    return PyRef::borrow(Py_None);
}

// The host object of a read value, built without recursion: the text may nest as
// deep as the host's recursion limit allows.
PyRef host_value(const ScanDocument& doc, const ScanDocument::Value& root) {
    // Each open container keeps the index of its next child to place.
    struct Open {
        PyObject* container;
        const ScanDocument::Value* value;
        std::size_t next;
    };
    PyRef result = host_shell(doc, root);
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
        // The stack entry is advanced, but top is a copy, so top.next below is still the current
        // child's index.
        ++open.back().next;
        const ScanDocument::Id child_id =
            dict ? doc.entries(*top.value)[top.next].value : doc.items(*top.value)[top.next];
        const ScanDocument::Value& child = doc[child_id];
        PyRef shell = host_shell(doc, child);
        // The raw pointer stays valid after shell is released, because the parent container now
        // holds a reference to the object.
        PyObject* container = shell.get();
        if (dict) {
            PyRef key = host_key(doc.entries(*top.value)[top.next].key);
            py::check_status(PyDict_SetItem(top.container, key.get(), shell.get()));
        } else {
            PyList_SET_ITEM(top.container, top.next, shell.release());
        }
        // Empty containers are not pushed, since they have nothing left to fill.
        if ((child.kind == ScanDocument::Kind::List || child.kind == ScanDocument::Kind::Dict) && doc.size(child) > 0)
            open.push_back({container, &child, 0});
    }
    return result;
}

// np.array(np.array(np.array(profile) / 1000).tolist()), as the form converts each profile.
PyRef converted(PyObject* profile) {
    // For example, [[1000, 0, 2500]] becomes [[1.0, 0.0, 2.5]].
    PyRef array = py::np_call("array", {profile});
    const py::HostNumber divided = py::HostNumber::of(array.get()) / py::HostNumber(1000);
    PyRef tolist = py::attr(divided.get(), "tolist");
    PyRef list = py::call(tolist.get(), {});
    return py::np_call("array", {list.get()});
}

}  // namespace

HostParserForm::~HostParserForm() {
    while (levels_ > 0) leave();
}

void HostParserForm::enter() {
    // A nonzero return means the host's RecursionError is already set; it is passed on as a
    // HostError.
    if (Py_EnterRecursiveCall("")) throw py::HostError{__LINE__};
    ++levels_;
}

void HostParserForm::leave() noexcept {
    Py_LeaveRecursiveCall();
    --levels_;
}

std::string_view HostParserForm::file_text(ScanArgument argument) {
    // Freeing the previous buffer first means two file texts are never held at the same time.
    file_text_ = py::FileBytes();  // the last text goes back before the next is read
    file_text_ = py::read_text(arguments_[argument == ScanArgument::table ? 0 : 1]);
    return file_text_.view();
}

std::string_view HostParserForm::argument_text(ScanArgument argument) {
    PyObject* data = arguments_[argument == ScanArgument::table ? 0 : 1];
    // text_ keeps the str alive, because the UTF-8 view returned below points into it; the view
    // stays valid until the next call.
    text_ = PyRef::borrow(data);
    utf8_ = PyRef();
    if (!PyUnicode_Check(data)) {
        // An object that is no str gets the host's own replace calls; the reader
        // drops line feeds and blanks of a str itself.
        PyRef replace = py::attr(data, "replace");
        PyRef line_feed = py::new_str("\n"), blank = py::new_str(" "), nothing = py::new_str("");
        // Line feeds are removed first and blanks second, each through the object's own replace.
        text_ = py::call(replace.get(), {line_feed.get(), nothing.get()});
        replace = py::attr(text_.get(), "replace");
        text_ = py::call(replace.get(), {blank.get(), nothing.get()});
        if (!PyUnicode_Check(text_.get()))
            raise(ErrorKind::TypeError, std::string("scan text must be str, not ") + Py_TYPE(data)->tp_name);
    }
    // The UTF-8 of the str; a lone surrogate is carried through as the host holds it.
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text_.get(), &size)) return {utf8, static_cast<std::size_t>(size)};
    // Errors other than an encode failure propagate unchanged.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::HostError{__LINE__};
    PyErr_Clear();
    // The bytes are kept in utf8_ so that the returned view outlives this call.
    utf8_ = py::check(PyUnicode_AsEncodedString(text_.get(), "utf-8", "surrogatepass"));
    return {PyBytes_AS_STRING(utf8_.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8_.get()))};
}

LineKb HostParserForm::fit(const std::vector<double>& xs, const std::vector<double>& zs) {
    return py::call_linear_fit(xs, zs);
}

bool HostParserForm::own_point_tests() {
    return py::own_entries(EntryId::straight_line_equation_for_y, EntryId::euclidean_distance);
}

double HostParserForm::line_z(double k, double b, double x) { return py::call_straight_line_equation_for_y(k, b, x); }

double HostParserForm::distance(double k, double b, double x, double z) {
    return py::call_euclidean_distance(k, b, x, z);
}

void HostParserForm::convert_irregular(const ScanDocument& table_doc, const ScanDocument::Value& table,
                                       const ScanDocument& scan_doc, const ScanDocument::Value& scan) {
    PyRef table_profile = host_value(table_doc, table);
    PyRef scan_profile = host_value(scan_doc, scan);
    PyRef table_array = converted(table_profile.get());
    PyRef scan_array = converted(scan_profile.get());
    for (PyObject* array : {table_array.get(), scan_array.get()}) {
        py::column(array, 0);
        py::column(array, 2);
    }
}

}  // namespace tovalux::flow
