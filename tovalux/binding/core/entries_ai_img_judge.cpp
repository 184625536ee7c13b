// Host face of ai_img_judge: the clean-up of the camera image folder
// (core/image_folder.h) through the host's os functions.
#include "binding/binding.h"
#include "binding/core/host_image_folder.h"
#include "core/image_folder.h"

namespace tovalux::entry {

py::PyRef ai_img_judge(EntryArgs) {
    py::HostImageFolder folder;
    clean_image_folder(folder);
    return py::PyRef::borrow(Py_None);
}

}  // namespace tovalux::entry
