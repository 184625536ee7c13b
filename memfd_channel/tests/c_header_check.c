/* The public header must build as plain C, with the record's fields in their
 * published order, for C programs that link the library. */
#include <stddef.h>

#include "memfd_channel.h"

/* C callers lay out the record from this header, so name sits at offset zero and each field
   follows the one before. */
_Static_assert(offsetof(memfd_ctx, name) == 0, "name comes first");
_Static_assert(offsetof(memfd_ctx, name) < offsetof(memfd_ctx, sock_path), "field order");
_Static_assert(offsetof(memfd_ctx, sock_path) < offsetof(memfd_ctx, map_addr), "field order");
_Static_assert(offsetof(memfd_ctx, map_addr) < offsetof(memfd_ctx, size), "field order");
_Static_assert(offsetof(memfd_ctx, size) < offsetof(memfd_ctx, mem_fd), "field order");
_Static_assert(offsetof(memfd_ctx, mem_fd) < offsetof(memfd_ctx, sock_fd), "field order");
_Static_assert(offsetof(memfd_ctx, sock_fd) < offsetof(memfd_ctx, sock_addr), "field order");
_Static_assert(offsetof(memfd_ctx, sock_addr) < offsetof(memfd_ctx, thread), "field order");
_Static_assert(offsetof(memfd_ctx, thread) < offsetof(memfd_ctx, running), "field order");
/* C code reading these fields relies on a 32-bit size and 32-bit descriptors, and a single running
   byte. */
_Static_assert(sizeof(((memfd_ctx*)0)->size) == 4 && sizeof(((memfd_ctx*)0)->mem_fd) == 4 &&
                   sizeof(((memfd_ctx*)0)->sock_fd) == 4 && sizeof(((memfd_ctx*)0)->running) == 1,
               "field widths");
/* This leaves 107 characters plus a terminator, the cut that fill_socket_address makes. */
_Static_assert(sizeof(((memfd_ctx*)0)->sock_addr.sun_path) == 108, "path field of 108 characters");

/* Holding each entry point in a C function pointer checks its declared signature as C. */
int (*const memfd_c_entries[])(memfd_ctx*) = {memfd_server_init, memfd_client_init, memfd_uninit};
void* (*const memfd_c_thread)(void*) = memfd_server_thread;
