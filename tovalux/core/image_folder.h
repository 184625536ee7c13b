// The camera image folder that the detection library fills with snapshots and
// annotated images, and when it is emptied.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovalux {

// The folder, without a trailing '/'.
inline constexpr std::string_view kAiImageFolder = "/usr/data/ai_image";

// The two images that come from outside the camera library and are always kept,
// compared as whole names, case included.
inline constexpr std::string_view kKeptImages[] = {"LaserIrImage1.jpg", "irImage2.jpg"};

// Above this many entries (files, folders, links; the kept images included) the
// folder is emptied but for the kept images; at exactly this many it is left alone.
inline constexpr std::size_t kAiImageFolderLimit = 200;

inline bool image_folder_needs_cleanup(std::size_t entries) { return entries > kAiImageFolderLimit; }

// The folder as the host lists and changes it (its os functions), one entry of the
// listing at a time.
class ImageFolderHost {
public:
    virtual ~ImageFolderHost() = default;
    // Lists the folder; the number of entries listed.
    virtual std::size_t list() = 0;
    // Steps to the next listed entry; false after the last.
    virtual bool next() = 0;
    // Whether the current entry's name equals `name`, as the host compares them.
    virtual bool is(std::string_view name) = 0;
    // Removes the current entry.
    virtual void remove() = 0;
};

// The clean-up: above the limit, every listed entry but the kept images is
// removed, in the listing's order.
void clean_image_folder(ImageFolderHost& folder);

}  // namespace tovalux
