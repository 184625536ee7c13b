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

}  // namespace tovalux
