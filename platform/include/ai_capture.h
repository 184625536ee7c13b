/* Camera-capture library of the printer. */
#ifndef AI_CAPTURE_H
#define AI_CAPTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Takes a snapshot of camera 0 (main) or any other number (sub) and stores it as a JPEG
 * in the image folder ("main_capture.jpg" or "sub_capture.jpg").
 * Returns a negative value on failure, 0 or above once the file can be read. */
int ai_snapshot(int camera);

#ifdef __cplusplus
}
#endif

#endif
