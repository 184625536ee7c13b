/* A plugin of qemu-user that counts the instructions of the emulated program (the
 * board's own, not the host's that run them) in stretches between two getpriority()
 * calls of the program, for board_count.py: a count that depends neither on the
 * machine's load nor on where qemu's translations lie in its caches.
 *
 *     cc -shared -fPIC -O2 -o guest_count.so guest_count.c
 *     QEMU_PLUGIN=file=guest_count.so,out=<file>[,syscall=<number>] qemu-mipsel ...
 *
 * <file> gets one line per stretch: the instructions from the start (or the last
 * getpriority) to the next getpriority (or the end). <number> is the board's
 * getpriority (MIPS o32: 4096, the default). A block's instructions are counted as it
 * is entered; the emulated program must run one thread (OPENBLAS_NUM_THREADS=1). */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The part of qemu's plugin interface (version 1, qemu 7.2) used here. */
typedef uint64_t qemu_plugin_id_t;
typedef struct {
    const char *target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
    union {
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
} qemu_info_t;
struct qemu_plugin_tb;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t, struct qemu_plugin_tb *);
typedef void (*qemu_plugin_vcpu_syscall_cb_t)(qemu_plugin_id_t, unsigned int, int64_t, uint64_t, uint64_t,
                                              uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t, void *);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t, qemu_plugin_vcpu_tb_trans_cb_t);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *, enum qemu_plugin_op, void *, uint64_t);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t, qemu_plugin_vcpu_syscall_cb_t);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t, qemu_plugin_udata_cb_t, void *);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t executed; /* since the start */
static uint64_t marked;   /* at the last getpriority */
static int64_t mark_syscall = 4096;
static FILE *out;

static void on_translation(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, qemu_plugin_tb_n_insns(tb));
}

static void stretch_ends(void) {
    fprintf(out, "%llu\n", (unsigned long long)(executed - marked));
    marked = executed;
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1, uint64_t a2,
                       uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
    (void)id, (void)vcpu, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (number == mark_syscall) stretch_ends();
}

static void at_exit(qemu_plugin_id_t id, void *unused) {
    (void)id, (void)unused;
    stretch_ends();
    fclose(out);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv) {
    (void)info;
    const char *path = NULL;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0) path = argv[i] + 4;
        else if (strncmp(argv[i], "syscall=", 8) == 0) mark_syscall = strtoll(argv[i] + 8, NULL, 10);
    }
    if (!path || !(out = fopen(path, "w"))) {
        fprintf(stderr, "guest_count: give out=<file> that can be written\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    return 0;
}
