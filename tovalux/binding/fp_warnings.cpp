/*
 * Turns the floating-point events the kernels collect into numpy's reactions: each event's kind
 * and operation are named as numpy names them, and the mode np.geterr() gives for that kind
 * decides between nothing, a RuntimeWarning and FloatingPointError. The modes are read once per
 * batch, before the first event.
 */
#include "binding/fp_warnings.h"

#include <string>

namespace tovalux::py {

namespace {

// How numpy names a kind of floating-point event: in its warning text, and as
// the key of np.geterr() that says how the event is handled.
struct FpKindNames {
    const char* text;
    const char* geterr_key;
};

FpKindNames fp_kind_names(FpWarning::Kind kind) {
    switch (kind) {
        case FpWarning::DivideByZero: return {"divide by zero", "divide"};
        case FpWarning::Invalid: return {"invalid value", "invalid"};
        case FpWarning::Overflow: return {"overflow", "over"};
    }
    return {"", ""};
}

const char* fp_operation_text(FpWarning::Operation operation) {
    switch (operation) {
        case FpWarning::Multiply: return "multiply";
        case FpWarning::Power: return "power";
        case FpWarning::Subtract: return "subtract";
        case FpWarning::Divide: return "divide";
        case FpWarning::Reduce: return "reduce";
        case FpWarning::Square: return "square";
        case FpWarning::Cast: return "cast";
        case FpWarning::Add: return "add";
    }
    return "";
}

// numpy's reaction to one floating-point event under `modes` (np.geterr()):
// nothing, a RuntimeWarning, or FloatingPointError.
void react(PyObject* modes, FpWarning::Kind kind, const std::string& message, int line) {
    // A modes object that is no dict, or one without the kind's key, leaves mode null, and then,
    // as for any mode other than 'ignore' or 'raise' (such as 'warn'), the RuntimeWarning is
    // issued.
    PyObject* mode = PyDict_Check(modes) ? PyDict_GetItemString(modes, fp_kind_names(kind).geterr_key) : nullptr;
    if (mode && PyUnicode_Check(mode) && PyUnicode_CompareWithASCIIString(mode, "ignore") == 0) return;
    if (mode && PyUnicode_Check(mode) && PyUnicode_CompareWithASCIIString(mode, "raise") == 0) {
        PyErr_SetString(PyExc_FloatingPointError, message.c_str());
        // The host's error is set before the throw so that it carries numpy's exception, and the
        // throw stops every later event of the batch.
        throw HostError{line};
    }
    warn(PyExc_RuntimeWarning, message.c_str(), 1, line);
}

}  // namespace

void issue_fp_warnings(const std::vector<FpWarning>& warnings, int line) {
    // With no events, np.geterr is never called.
    if (warnings.empty()) return;
    PyRef modes = np_call("geterr", {}, line);
    // For example DivideByZero on scalars in Divide reads "divide by zero encountered in scalar
    // divide".
    for (const FpWarning& w : warnings)
        react(modes.get(), w.kind,
              std::string(fp_kind_names(w.kind).text) + " encountered in " + (w.on_scalars ? "scalar " : "") +
                  fp_operation_text(w.operation),
              line);
}

void issue_array_fp_warnings(const std::vector<FpWarning::Kind>& kinds, const char* ufunc, int line) {
    if (kinds.empty()) return;
    PyRef modes = np_call("geterr", {}, line);
    // The ufunc's name ends the message here, with no "scalar" word.
    for (FpWarning::Kind kind : kinds)
        react(modes.get(), kind, std::string(fp_kind_names(kind).text) + " encountered in " + ufunc, line);
}

}  // namespace tovalux::py
