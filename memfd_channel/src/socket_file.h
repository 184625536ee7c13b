// The socket's address and the file that binding it creates.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

namespace memfd_channel {

// Zero-filled AF_UNIX address holding at most the first 107 characters of
// path; server and client cut a long path the same way, so they still meet.
void fill_socket_address(sockaddr_un* address, const char* path);

// Removes a socket file at the address that no server listens on any more.
// Anything else there (a live socket, a regular file, a folder, a link) is
// left alone, so the bind that follows fails.
void remove_stale_socket(const sockaddr_un& address);

// Identity of the socket file a server bound, so that it removes only that
// file and never one that has replaced it.
struct SocketFileMark {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
};

SocketFileMark mark_socket_file(const char* bound_path);
void remove_socket_file(const char* bound_path, const SocketFileMark& mark);

}  // namespace memfd_channel
