/* A program outside the tree that uses the three installed libraries, as the printer's other
 * programs do:
 *
 *     consumer <log folder>/ <socket path> <annotated image path>
 *
 * It shares a memory block between a server (this process) and a client (a child process),
 * logs a line and writes on until the log rotates into its first gzip archive, and runs one
 * detection of the main camera. Exit status 0 when each step did what it should. */
#include <ai_detect.h>
#include <memfd_channel.h>
#include <vnlog.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char kClientText[] = "written by the client";

static int failed(const char* what) {
    fprintf(stderr, "consumer: %s failed\n", what);
    return 1;
}

/* The client: waits until the server is up, maps the block and writes into it. */
static int run_client(const char* sock_path, int ready) {
    char byte;
    if (read(ready, &byte, 1) != 1) return 2;
    memfd_ctx* ctx = calloc(1, sizeof *ctx);
    ctx->sock_path = strdup(sock_path);
    if (memfd_client_init(ctx) != 0) return 3;
    memcpy(ctx->map_addr, kClientText, sizeof kClientText);
    memfd_uninit(ctx);
    return 0;
}

static int share_memory(const char* sock_path) {
    int ready[2];
    if (pipe(ready) != 0) return failed("pipe");
    fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return failed("fork");
    if (child == 0) {
        close(ready[1]);
        _exit(run_client(sock_path, ready[0]));
    }
    close(ready[0]);
    memfd_ctx* server = calloc(1, sizeof *server);
    server->name = strdup("consumer");
    server->sock_path = strdup(sock_path);
    server->size = 4096;
    if (memfd_server_init(server) != 0) return failed("memfd_server_init");
    if (write(ready[1], "g", 1) != 1) return failed("write");
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failed("the client");
    const int shared = memcmp(server->map_addr, kClientText, sizeof kClientText) == 0;
    printf("memfd_channel: the server reads \"%.*s\" from the block of %u bytes\n", (int)sizeof kClientText - 1,
           (const char*)server->map_addr, server->size);
    memfd_uninit(server);
    return shared ? 0 : failed("sharing the block");
}

static int log_and_rotate(const char* dir) {
    if (VnLogOpen(dir, "consumer") != 0) return failed("VnLogOpen");
    const char first[] = "consumer: the first line\n";
    VnLogWrite(0, first, (int)strlen(first));
    /* The log rotates once it holds 50 MiB. */
    static char filler[1900];
    memset(filler, 'x', sizeof filler - 2);
    filler[sizeof filler - 2] = '\n';
    char archive[4096];
    snprintf(archive, sizeof archive, "%sconsumer.log.1.gz", dir);
    for (int line = 0; line < 28000; ++line) VnLogWrite(0, filler, (int)strlen(filler));
    /* The archive is written by a thread of the library's own. */
    for (int waited = 0; access(archive, F_OK) != 0; ++waited) {
        if (waited == 3000) return failed("rotating the log");
        nanosleep(&(struct timespec){0, 100000000}, NULL);
    }
    VnLogClose();
    printf("vnlog: rotated into %s\n", archive);
    return 0;
}

static int detect(const char* out_path) {
    Results results[10];
    int count = -1;
    const int status = start_ai_engine(0, AI_MODE_FOREIGN_OBJECTS, results, &count, out_path);
    printf("ai_detect: start_ai_engine returned %d, %d detections\n", status, count);
    for (int i = 0; i < count && i < 10; ++i)
        printf("ai_detect: label %d, confidence %.2f, box %.0f %.0f %.0f %.0f\n", results[i].re_label,
               results[i].re_prob, results[i].re_obj_rect_x, results[i].re_obj_rect_y, results[i].re_obj_rect_width,
               results[i].re_obj_rect_height);
    if (status != 0 || count < 1) return failed("the detection");
    return access(out_path, F_OK) == 0 ? 0 : failed("the annotated image");
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: consumer <log folder>/ <socket path> <annotated image path>\n");
        return 2;
    }
    /* The child is forked before the log starts its archive thread. */
    if (share_memory(argv[2]) != 0) return 1;
    if (log_and_rotate(argv[1]) != 0) return 1;
    if (detect(argv[3]) != 0) return 1;
    printf("consumer: all three libraries did their work\n");
    return 0;
}
