/* ai_detect: one camera AI detection per call, on the caller's thread.
 * Results are 0 for a completed run and -1 for a failed one. The records and the mode are the
 * detector library's own (ai_detection_types.h). The library also exports the command-line entry
 * `main(argc, argv)`; it is not declared here, because a program that includes this header has
 * its own. */
#ifndef AI_DETECT_H
#define AI_DETECT_H

#include "ai_detection_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Has camera `cam_type` (0 main, any other number sub) take a snapshot and analyses it with
 * ai_engine_read_write. The array behind `results` must hold every record the detector writes
 * (at most 10). */
int start_ai_engine(int cam_type, _ai_mode mode, Results* results, int* cnt, const char* out_path);

#ifdef __cplusplus
}

/* Detects objects in the image file at `image_path` in the given mode, fills `results` and
 * `*cnt` and, when something was found, stores the annotated image at `out_path`. */
int ai_engine_read_write(const char* image_path, _ai_mode mode, Results* results, int* cnt, const char* out_path);
#endif

#endif
