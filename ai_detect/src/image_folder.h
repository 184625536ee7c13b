// Folder of the camera snapshots and of the command line's annotated images.
#pragma once

namespace ai_detect {

const char* image_folder();

}  // namespace ai_detect
