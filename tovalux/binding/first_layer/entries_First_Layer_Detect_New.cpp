// Host face of First_Layer_Detect_New and its nested Calculation: the three files
// in, the verdict out (0 on any failure).
#include "binding/binding.h"
#include "binding/first_layer/host_verdict.h"
#include "first_layer/verdict.h"

namespace tovalux::entry {

py::PyRef First_Layer_Detect_New(EntryArgs args) {
    return py::catch_all(
        [&] {
            first_layer::HostVerdict host(args[0], args[1], args[2]);
            return py::new_int(first_layer::first_layer_verdict(host));
        },
        [] { return py::new_int(0); });
}

}  // namespace tovalux::entry
