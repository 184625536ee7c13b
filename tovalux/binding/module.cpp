// Module entry and start-up: the create and execute slots, the names the module
// binds, and the table from which every entry function object is made.
#include "binding/calling.h"
#include "binding/numerics_probe.h"
#include "binding/numpy_linalg.h"
#include "binding/state.h"
#include "binding/version.h"

#include <string>
#include <utility>

namespace tovalux::py {
namespace {

// Docstrings: the texts of the entries whose docstring column is Own, each under
// its function's name; Blank is a line feed followed by four blanks.
namespace doc {
constexpr const char* kBlank = "\n    ";
constexpr const char* laser_level =
    "\n"
    "    :param: point_xyz (list) : Point cloud data\n"
    "    :return: z_mean (float) : Average distance to laser emitter\n"
    "    ";
constexpr const char* bed_pointcloud =
    "把标点板坐标系转为热床坐标系"
    "\n        标定板坐标系单位：毫米"
    "\n        热床坐标系单位：毫米"
    "\n        point_xyz_list：激光点云数据"
    "\n        bed_current_xyz：当前位置喷头所在的坐标系"
    "\n\n    ";
constexpr const char* fit_plane = "平面拟合";
constexpr const char* point_to_plane_distance = "点面距离";
constexpr const char* first_layer_detect_height =
    "测量首层打印的高度"
    "\n    : 点云数据需 转变为热床坐标系"
    "\n    :输入打印之前，首层打印预选位置的点云数据"
    "\n    :输入打印首层之后，首层打印的位置的点云数据"
    "\n    :point_xyz_list_1 : 打印首层之前，预打印区域的点云"
    "\n    :point_xyz_list_2 : 打印首层之后，预打印区域的点云"
    "\n    :point_xyz_list_gcode : gcode还原出来的点云"
    "\n\n    ";
}  // namespace doc

// These macros turn the docstring column of TOVALUX_ENTRIES into a pointer: None gives nullptr,
// Blank gives kBlank, and Own gives the doc constant named after the function, which must then
// exist or the table does not compile.
#define TOVALUX_DOC_None(name) nullptr
#define TOVALUX_DOC_Blank(name) doc::kBlank
#define TOVALUX_DOC_Own(name) doc::name

// One EntryDef per entry, in TOVALUX_ENTRIES order: name, qualified name, form, docstring,
// parameter names and the C++ entry function. EntryId indexes this array, and the static_assert
// below keeps the two counts equal.
const EntryDef kEntries[] = {
#define TOVALUX_ENTRY_DEF(name, form, doc, ...) \
    {#name, "tovalux." #name, Form::form, TOVALUX_DOC_##doc(name), {__VA_ARGS__}, &tovalux::entry::name},
    TOVALUX_ENTRIES(TOVALUX_ENTRY_DEF)
#undef TOVALUX_ENTRY_DEF
};
constexpr std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
static_assert(kEntryCount == static_cast<std::size_t>(EntryId::count));

// One trampoline is instantiated per index, so a fastcall from the host reaches
// call_entry_function with the right EntryDef without needing a self object.
template <std::size_t I>
PyObject* trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_entry_function(kEntries[I], args, nargs, kwnames);
}

// The host reads a function's parameter names from a "name(a, b)\n--\n\n" head on
// its docstring and shows only what follows as __doc__ (None when nothing does).
std::string doc_with_signature(const EntryDef& def) {
    // For an entry f with parameters a and b this builds "f(a, b)\n--\n\n" followed by its
    // docstring, or the head alone when doc is null.
    std::string text = std::string(def.name) + "(";
    for (std::size_t i = 0; i < def.param_count(); ++i) text += (i ? ", " : "") + std::string(def.params[i]);
    return text + ")\n--\n\n" + (def.doc ? def.doc : "");
}

// Keeps each PyMethodDef together with its doc string, because ml_doc points into docs and must
// live as long as the functions made from it.
struct MethodTable {
    PyMethodDef defs[kEntryCount];
    std::string docs[kEntryCount];

    template <std::size_t... I>
    explicit MethodTable(std::index_sequence<I...>) {
        ((docs[I] = doc_with_signature(kEntries[I]),
          defs[I] = {kEntries[I].name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&trampoline<I>)),
                     METH_FASTCALL | METH_KEYWORDS, docs[I].c_str()}),
         ...);
    }
};

// A function-local static, built once on first use and kept for the process, since the function
// objects point into its defs.
MethodTable& methods() {
    static MethodTable table(std::make_index_sequence<kEntryCount>{});
    return table;
}

// The order must match the Builtin enumeration, because take_builtins stores each builtin at its
// index in state::taken_builtins.
constexpr const char* kBuiltinNames[] = {"open", "round",    "sum",    "range",  "zip", "max",
                                         "min",  "KeyError", "sorted", "object", "map"};
static_assert(std::size(kBuiltinNames) == static_cast<std::size_t>(Builtin::count));

std::int64_t main_interpreter_id = -1;

int check_single_interpreter() {
    std::int64_t current = PyInterpreterState_GetID(PyThreadState_Get()->interp);
    // The first call records the current id. A -1 from PyInterpreterState_GetID means an error is
    // already set, so creation fails.
    if (main_interpreter_id == -1) {
        main_interpreter_id = current;
        return current == -1 ? -1 : 0;
    }
    if (main_interpreter_id != current) {
        PyErr_SetString(
            PyExc_ImportError,
            "Interpreter change detected - this module can only be loaded into one interpreter per process.");
        return -1;
    }
    return 0;
}

// Copies spec.<from> into the module dict as <to>. A missing attribute is skipped, None is stored
// only when keep_none is set, and any other lookup error returns -1.
int copy_spec_attribute(PyObject* spec, PyObject* dict, const char* from, const char* to, bool keep_none) {
    PyObject* value = PyObject_GetAttrString(spec, from);
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    int status = (keep_none || value != Py_None) ? PyDict_SetItemString(dict, to, value) : 0;
    Py_DECREF(value);
    return status;
}

// If the module has already been executed, the existing module is returned, so a second import in
// the same interpreter reuses it.
PyObject* tovalux_module_create(PyObject* spec, PyModuleDef*) {
    if (check_single_interpreter()) return nullptr;
    if (state::module) return Py_NewRef(state::module);
    PyObject* name = PyObject_GetAttrString(spec, "name");
    if (!name) return nullptr;
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    if (!module) return nullptr;
    PyObject* dict = PyModule_GetDict(module);
    // __path__ is left unset when submodule_search_locations is None.
    if (copy_spec_attribute(spec, dict, "loader", "__loader__", true) < 0 ||
        copy_spec_attribute(spec, dict, "origin", "__file__", true) < 0 ||
        copy_spec_attribute(spec, dict, "parent", "__package__", true) < 0 ||
        copy_spec_attribute(spec, dict, "submodule_search_locations", "__path__", false) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

// Compares the major.minor the module was built for with the running host's. A mismatch is only a
// RuntimeWarning, and it fails start-up only when the warning filters turn it into an error.
int check_version() {
    char build[8];
    PyOS_snprintf(build, sizeof build, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    const char* host = Py_GetVersion();
    if (version_matches(build, host)) return 0;
    char message[200];
    PyOS_snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s", build, "tovalux",
                  short_version(host).c_str());
    return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
}

void bind(const char* name, PyRef value) { check_status(PyDict_SetItemString(state::globals, name, value.get())); }

// import <module> as <name>, absolute, with the module namespace as its globals.
void import_as(const char* module, const char* name) {
    PyRef module_name = new_str(module);
    bind(name, check(PyImport_ImportModuleLevelObject(module_name.get(), state::globals, nullptr, nullptr, 0)));
}

void import_from(const char* module, const char* name) {
    PyRef module_name = new_str(module);
    PyRef attribute = new_str(name);
    PyRef fromlist = new_tuple({attribute.get()});
    PyRef imported =
        check(PyImport_ImportModuleLevelObject(module_name.get(), state::globals, nullptr, fromlist.get(), 0));
    // A name absent from the imported module becomes ImportError "cannot import name ..."; other
    // errors pass through unchanged.
    PyObject* value = PyObject_GetAttr(imported.get(), attribute.get());
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError))
            PyErr_Format(PyExc_ImportError, "cannot import name %S", attribute.get());
        throw HostError{__LINE__};
    }
    bind(name, PyRef(value));
}

// Builtins are read once at start-up, so later rebinding of them does not change what the module
// uses. A missing one is reported as NameError, as a failed name lookup would be.
void take_builtins() {
    state::builtins = check(PyImport_ImportModule("builtins")).release();
    auto take = [](const char* name) {
        PyObject* value = PyObject_GetAttrString(state::builtins, name);
        if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        }
        return check(value);
    };
    for (std::size_t i = 0; i < std::size(kBuiltinNames); ++i) {
        Py_XSETREF(state::taken_builtins[i], take(kBuiltinNames[i]).release());
        // enumerate is only checked for existence, right after sorted, and its reference is
        // dropped at once.
        if (i == static_cast<std::size_t>(Builtin::sorted)) take("enumerate");  // must exist, not kept
    }
}

void make_constants() {
    for (std::size_t i = 0; i < kEntryCount; ++i)
        if (!state::entry_names[i])
            state::entry_names[i] = check(PyUnicode_InternFromString(kEntries[i].name)).release();
}

// make_constants must run first, because the interned entry_names are the keys each function
// object is bound under.
void make_entry_functions() {
    PyRef module_name = new_str("tovalux");
    MethodTable& table = methods();
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        PyRef function = check(PyCMethod_New(&table.defs[i], nullptr, module_name.get(), nullptr));
        Py_XSETREF(state::functions[i], Py_NewRef(function.get()));
        check_status(PyDict_SetItem(state::globals, state::entry_names[i], function.get()));
    }
}

// Runs only when __name__ equals "__main__". It calls offsetDxDy through the module namespace on
// two fixed files, binds dx_avr and dy_avr from its two-item result, and prints them with a label.
void run_main_program() {
    PyRef name = global("__name__");
    int is_main = PyObject_RichCompareBool(name.get(), PyRef(new_str("__main__")).get(), Py_EQ);
    check_status(is_main);
    if (!is_main) return;
    PyRef table = new_str("/usr/data/vorlen/tmp/pointCloud/laser_offset_correction_table_pc.temp");
    PyRef scan = new_str("/usr/data/vorlen/tmp/pointCloud/laser_offset_correction_scan_pc.temp");
    PyRef result = call(global(EntryId::offsetDxDy).get(), {table.get(), scan.get()});
    std::vector<PyRef> dxdy = unpack(result.get(), 2);
    bind("dx_avr", dxdy[0]);
    bind("dy_avr", dxdy[1]);
    PyRef label = new_str("dxdy_avr:");
    PyRef dx = global("dx_avr"), dy = global("dy_avr");
    print(new_tuple({label.get(), dx.get(), dy.get()}).get());
}

// Re-running on the same module object does nothing; any other module object, once one is set, is
// refused.
int tovalux_module_exec(PyObject* module) {
    if (state::module) {
        if (state::module == module) return 0;
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'tovalux' has already been imported. Re-initialisation is not supported.");
        return -1;
    }
    if (check_version() < 0) return -1;
    state::module = Py_NewRef(module);
    try {
        state::globals = PyModule_GetDict(module);
        make_constants();
        take_builtins();
        import_as("math", "math");
        import_as("numpy", "np");
        if (!state::import_numpy_api()) throw HostError{__LINE__};
        state::take_numpy(global("np").get());
        take_numpy_linalg(global("np").get());
        import_as("random", "random");
        import_as("os", "os");
        import_as("json", "json");
        state::take_host_json(global("json").get());
        import_from("collections", "Counter");
        make_entry_functions();
        bind("__numerics__", numerics_probe());
        run_main_program();
        return 0;
    } catch (...) {
        int line = set_error_from_current_exception();
        add_traceback("init tovalux", line);
        Py_CLEAR(state::module);
        state::globals = nullptr;
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init tovalux");
        return -1;
    }
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(&tovalux_module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(&tovalux_module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tovalux", nullptr, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

// Entry ids index kEntries directly, so only ids below EntryId::count are valid.
const char* qualname(EntryId id) { return kEntries[static_cast<int>(id)].qualname; }

}  // namespace tovalux::py

// Multi-phase init: the def is returned, and the host then calls the create and execute slots.
PyMODINIT_FUNC PyInit_tovalux() { return PyModuleDef_Init(&tovalux::py::module_def); }
