// Image folder of the test build of the engine. Every test brings a folder of its own, so that
// parallel tests stay apart and nothing is ever written to the device folder of this machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_folder.h"

namespace ai_detect {

const char* image_folder() {
    const char* folder = std::getenv("VORLEN_AI_IMAGE_DIR");
    if (folder == nullptr || folder[0] == '\0') {
        std::fputs("test build of ai_detect: VORLEN_AI_IMAGE_DIR is not set\n", stderr);
        std::abort();
    }
    // The engine's path buffers hold 256 bytes; a longer folder would be cut silently.
    if (std::strlen(folder) > 200) {
        std::fputs("test build of ai_detect: VORLEN_AI_IMAGE_DIR is too long\n", stderr);
        std::abort();
    }
    return folder;
}

}  // namespace ai_detect
