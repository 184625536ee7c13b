/*
 * Lists the image folder, then, only when entries exceed the limit, steps through the listing and
 * removes each entry not named among the kept images.
 */
#include "core/image_folder.h"

namespace tovalux {

void clean_image_folder(ImageFolderHost& folder) {
    if (!image_folder_needs_cleanup(folder.list())) return;
    while (folder.next()) {
        bool kept = false;
        for (std::string_view name : kKeptImages)
            if ((kept = folder.is(name))) break;
        if (!kept) folder.remove();
    }
}

}  // namespace tovalux
