/*
 * memfd_channel: one block of shared memory, handed from a server process to
 * every client that connects to its Unix-domain socket.
 *
 * The server creates an anonymous memory file of `size` bytes, maps it and
 * hands its descriptor (one byte "A" with one SCM_RIGHTS descriptor) to each
 * connecting process of its own user or root. A client maps the same file,
 * so both sides read and write the same bytes; how they coordinate access is
 * up to the programs that use the block.
 *
 * Results are 0 for success and -1 for failure, except that
 * memfd_server_init returns the thread library's error number when its accept
 * thread cannot start, and memfd_client_init ends the process with exit
 * status 1 when the hand-over message is malformed.
 */
#ifndef MEMFD_CHANNEL_H
#define MEMFD_CHANNEL_H

#include <pthread.h>
#include <stdint.h>
#include <sys/un.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct memfd_ctx {
    char* name;                   /* server: label of the memory file; a client record has none */
    char* sock_path;              /* socket path: the server listens there, a client connects there */
    void* map_addr;               /* the shared block in this process; MAP_FAILED when unmapped */
    uint32_t size;                /* block size in bytes: set by a server's caller, learnt by a client */
    int32_t mem_fd;               /* the memory file; -1 when there is none */
    int32_t sock_fd;              /* server: listening socket; client: connection, -1 once closed */
    struct sockaddr_un sock_addr; /* built from sock_path (at most 107 characters of it) */
    pthread_t thread;             /* the server's accept thread; 0 when there is none */
    uint8_t running;              /* 1 while the accept thread is to go on; accessed atomically */
} memfd_ctx;

/* The caller has allocated the record, name and sock_path with malloc and set
 * size; thread must be 0. Release the record with memfd_uninit, also after a
 * failed start. */
int memfd_server_init(memfd_ctx* ctx);

/* The accept thread's routine; memfd_server_init starts it on the record. */
void* memfd_server_thread(void* ctx);

/* The caller has allocated the record and sock_path with malloc. Release the
 * record with memfd_uninit, also after a failed start. */
int memfd_client_init(memfd_ctx* ctx);

/* Stops the accept thread, unmaps the block, closes the descriptors the
 * record still holds and frees name, sock_path and the record. */
int memfd_uninit(memfd_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif /* MEMFD_CHANNEL_H */
