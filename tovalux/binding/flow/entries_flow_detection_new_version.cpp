// Host face of flow_detection_new_version: the two keyed scan files in, the chosen
// key out.
#include "binding/binding.h"
#include "flow/flow_detection_new_version.h"
#include "binding/flow/host_profile_forms.h"

namespace tovalux::entry {

py::PyRef flow_detection_new_version(EntryArgs args) {
    flow::HostSixth host(args[0], args[1]);
    return py::new_str(flow::flow_detection_new_version(host));
}

}  // namespace tovalux::entry
