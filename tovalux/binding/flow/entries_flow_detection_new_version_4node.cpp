// Host face of flow_detection_new_version_4node: the two keyed scan files in, the
// chosen key out.
#include "binding/binding.h"
#include "flow/flow_detection_new_version_4node.h"
#include "binding/flow/host_four_node.h"

namespace tovalux::entry {

py::PyRef flow_detection_new_version_4node(EntryArgs args) {
    flow::HostFourNode host(args[0], args[1]);
    return py::new_str(flow::flow_detection_new_version_4node(host));
}

}  // namespace tovalux::entry
