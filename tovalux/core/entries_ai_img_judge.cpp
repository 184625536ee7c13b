// Host face of ai_img_judge: the clean-up of the camera image folder through the
// host's os functions.
#include "binding/binding.h"
#include "core/image_folder.h"

#include <string_view>
#include <vector>

namespace tovalux::entry {

using py::check;
using py::HostError;
using py::PyRef;

// Deletes every entry of the image folder whose name is not one of kKeptImages, but only when
// image_folder_needs_cleanup accepts the folder's entry count; it returns None in every case.
PyRef ai_img_judge(EntryArgs) {
    PyRef directory = py::new_str(kAiImageFolder);
    PyRef file_names = py::call(py::attr(py::global("os").get(), "listdir").get(), {directory.get()});
    const Py_ssize_t count = PyObject_Size(file_names.get());
    if (count < 0) throw HostError{__LINE__};
    // A negative size means the host raised. Below the cleanup threshold, nothing is listed
    // further or removed.
    if (!image_folder_needs_cleanup(static_cast<std::size_t>(count))) return PyRef::borrow(Py_None);
    std::vector<PyRef> kept;
    // The kept names are made into host strings once, before the loop, so that each file name is
    // matched by the host's own string equality.
    for (std::string_view name : kKeptImages) kept.push_back(py::new_str(name));
    PyRef names = check(PyObject_GetIter(file_names.get()));
    // PyIter_Next returns null both at the end and on error; the PyErr_Occurred check after the
    // loop tells the two apart.
    while (PyRef file_name{PyIter_Next(names.get())}) {
        bool keep = false;
        for (const PyRef& name : kept) {
            int equal = PyObject_RichCompareBool(file_name.get(), name.get(), Py_EQ);
            // A result of -1 means the comparison itself raised.
            py::check_status(equal);
            if ((keep = equal == 1)) break;
        }
        if (keep) continue;
        PyRef file_path =
            py::call(py::attr(py::global("os").get(), "path.join").get(), {directory.get(), file_name.get()});
        py::call(py::attr(py::global("os").get(), "remove").get(), {file_path.get()});
    }
    if (PyErr_Occurred()) throw HostError{__LINE__};
    return PyRef::borrow(Py_None);
}

}  // namespace tovalux::entry
