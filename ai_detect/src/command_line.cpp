#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai_detect.h"
#include "image_folder.h"

namespace {

constexpr int kRecordCapacity = 10;
constexpr size_t kPathCapacity = 256;

// Reads a number the way atoi does (leading blanks, sign, digits up to the first other
// character) and keeps only 1; everything else, out-of-range numbers included, selects 0.
// strtol is used because atoi's overflow is undefined.
int choice_of(const char* argument) { return std::strtol(argument, nullptr, 10) == 1 ? 1 : 0; }

void print_usage(const char* program) {
    std::printf("input params error!\n");
    std::printf("\nUsage: %s <cam_type> <mode>\n", program);
    std::printf("\ncam_type: 0 means main camera,\n");
    std::printf("          1 means sub camera.\n");
    std::printf("mode: 0 means fault,\n");
    std::printf("      1 means foreign objects.\n");
}

void print_table(const Results* results, int cnt) {
    std::printf("ai detection completed, cnt = %d\n", cnt);
    std::printf("num / re_label / re_prob / re_obj_rect_x / re_obj_rect_y / re_obj_rect_width / re_obj_rect_height\n");
    // A detector that reports more than it may write must not make us read past the array.
    const int rows = std::min(cnt, kRecordCapacity);
    for (int i = 0; i < rows; ++i) {
        const Results& r = results[i];
        std::printf("%d\t%d\t%f\t%f\t%f\t%f\t%f\n", i, r.re_label, static_cast<double>(r.re_prob),
                    static_cast<double>(r.re_obj_rect_x), static_cast<double>(r.re_obj_rect_y),
                    static_cast<double>(r.re_obj_rect_width), static_cast<double>(r.re_obj_rect_height));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Results results[kRecordCapacity];
    std::memset(results, 0, sizeof results);
    char out_path[kPathCapacity];
    std::memset(out_path, 0, sizeof out_path);
    // Zero before the run: a detector that leaves the count alone must not expose garbage.
    int cnt = 0;

    if (argc != 3) {
        print_usage(argv[0]);
        return -1;
    }

    const int cam_type = choice_of(argv[1]);
    const _ai_mode mode = choice_of(argv[2]) == 1 ? AI_MODE_FOREIGN_OBJECTS : AI_MODE_FAULT;
    std::snprintf(out_path, sizeof out_path, "%s/%s", ai_detect::image_folder(),
                  cam_type == 0 ? "main_processed.jpg" : "sub_processed.jpg");

    if (start_ai_engine(cam_type, mode, results, &cnt, out_path) < 0) return -1;

    print_table(results, cnt);
    return 0;
}
