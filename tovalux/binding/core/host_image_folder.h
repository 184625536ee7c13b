// The camera image folder through the host's os functions (os.listdir, os.remove,
// os.path.join, looked up in the module namespace at each call). Host-side code,
// compiled into the module; kernels never include it.
#pragma once

#include "binding/binding.h"
#include "core/image_folder.h"

namespace tovalux::py {

class HostImageFolder final : public ImageFolderHost {
public:
    std::size_t list() override;
    bool next() override;
    bool is(std::string_view name) override;
    void remove() override;

private:
    PyRef directory_;
    PyRef names_;    // os.listdir's result
    PyRef entries_;  // an iterator over it
    PyRef entry_;    // the current name
};

}  // namespace tovalux::py
