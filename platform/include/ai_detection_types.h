/* Records shared by the detection engine and the detector library.
 * Both sides read and write these through raw pointers, so the layouts are ABI. */
#ifndef AI_DETECTION_TYPES_H
#define AI_DETECTION_TYPES_H

#include <stdint.h>

/* One detection as the caller receives it; an array of these is filled record after record. */
typedef struct Results {
    int32_t re_label;
    float re_prob;
    float re_obj_rect_x;
    float re_obj_rect_y;
    float re_obj_rect_width;
    float re_obj_rect_height;
} Results;

/* Callers pass the mode as any 32-bit value and everything but 1 means fault detection,
 * so in C++ the enum must be able to hold every int without undefined behaviour. */
#ifdef __cplusplus
typedef enum _ai_mode : int {
#else
typedef enum _ai_mode {
#endif
    AI_MODE_FAULT = 0,
    AI_MODE_FOREIGN_OBJECTS = 1
} _ai_mode;

/* One object as the detector keeps it between detecting, reporting and drawing.
 * The box is in pixels of the analysed image, top-left corner first. */
typedef struct Object {
    float x;
    float y;
    float width;
    float height;
    int32_t label;
    float prob;
} Object;

#endif
