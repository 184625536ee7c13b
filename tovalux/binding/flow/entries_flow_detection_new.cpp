// Host face of flow_detection_new: the two scan texts (or the files that hold them)
// in, the chosen key out.
#include "binding/binding.h"
#include "flow/flow_detection_new.h"
#include "binding/flow/host_parser_form.h"

namespace tovalux::entry {

py::PyRef flow_detection_new(EntryArgs args) {
    flow::HostParserForm host(args[0], args[1]);
    return py::new_str(flow::flow_detection_new(host));
}

}  // namespace tovalux::entry
