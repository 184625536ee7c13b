#include "image_folder.h"

namespace ai_detect {

// The capture library stores its snapshots here and the image clean-up of the host walks it.
const char* image_folder() { return "/usr/data/ai_image"; }

}  // namespace ai_detect
