/*
 * Accepts a path only for a known numpy version, a file named libblas.so.3 or libblas.so.3.<more>,
 * and a parent folder named exactly blas.
 */
#include "binding/blas_choice.h"

#include "binding/libm_choice.h"

namespace tovalux::py {

bool reference_blas(const std::string& numpy_version, const std::string& library) {
    if (!known_numpy_version(numpy_version)) return false;
    const std::size_t name_at = library.rfind('/');
    if (name_at == std::string::npos || name_at == 0) return false;
    const std::string name = library.substr(name_at + 1);
    const std::string soname = "libblas.so.3";
    if (name != soname && name.compare(0, soname.size() + 1, soname + ".") != 0) return false;
    // name_at is above 0 here, so the search for the folder's slash starts just before the name's
    // own slash.
    const std::size_t folder_at = library.rfind('/', name_at - 1);
    return folder_at != std::string::npos && library.compare(folder_at, name_at - folder_at, "/blas") == 0;
}

}  // namespace tovalux::py
