/*
 * Walks the camera image folder with the host's os functions: list keeps the folder name and
 * os.listdir's names and returns their count, next steps through those names with an iterator made
 * on its first call, and is and remove act on the current name, so list must come first.
 */
#include "binding/core/host_image_folder.h"

namespace tovalux::py {

std::size_t HostImageFolder::list() {
    directory_ = new_str(kAiImageFolder);
    names_ = call(attr(global("os").get(), "listdir").get(), {directory_.get()});
    return length(names_.get());
}

bool HostImageFolder::next() {
    if (!entries_) entries_ = check(PyObject_GetIter(names_.get()));
    entry_ = PyRef(PyIter_Next(entries_.get()));
    // A null with no error set means the names are done; with an error set, it leaves as
    // HostError.
    if (!entry_ && PyErr_Occurred()) throw HostError{__LINE__};
    return static_cast<bool>(entry_);
}

bool HostImageFolder::is(std::string_view name) {
    PyRef text = new_str(name);
    return equal(entry_.get(), text.get());
}

void HostImageFolder::remove() {
    PyRef path = call(attr(global("os").get(), "path.join").get(), {directory_.get(), entry_.get()});
    call(attr(global("os").get(), "remove").get(), {path.get()});
}

}  // namespace tovalux::py
