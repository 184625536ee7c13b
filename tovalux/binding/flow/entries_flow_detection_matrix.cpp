// Host face of flow_detection_matrix: the two keyed scan files in, the chosen key
// (or the fallback "0.041") out.
#include "binding/binding.h"
#include "flow/flow_detection_matrix.h"
#include "binding/flow/host_profile_forms.h"

namespace tovalux::entry {

py::PyRef flow_detection_matrix(EntryArgs args) {
    return py::catch_all(
        [&] {
            flow::HostMatrix host(args[0], args[1]);
            return py::new_str(flow::flow_detection_matrix(host));
        },
        [] { return py::new_str(flow::kMatrixFallbackKey); });
}

}  // namespace tovalux::entry
