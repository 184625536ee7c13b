// Entry functions whose analyses this build does not have yet: the offset
// correction. Bound with their names and calling forms, they raise
// NotImplementedError. Each is a weak definition, so an analysis's own entry
// replaces it at link time; the list of stand-ins in tovalux/tests/test_frame.py
// names exactly the ones left.
#include "binding/binding.h"

namespace tovalux::entry {

namespace {
[[noreturn]] void not_built(const char* name) {
    raise(ErrorKind::NotImplementedError, std::string(name) + " is not available in this build");
}
}  // namespace

#define TOVALUX_NOT_BUILT(name) \
    __attribute__((weak)) py::PyRef name(EntryArgs) { not_built(#name); }


}  // namespace tovalux::entry
