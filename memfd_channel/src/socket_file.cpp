#include "socket_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

namespace memfd_channel {

using vorlen::UniqueFd;

void fill_socket_address(sockaddr_un* address, const char* path) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const std::size_t room = sizeof address->sun_path - 1;
    const std::size_t length = strnlen(path, room);
    std::memcpy(address->sun_path, path, length);
}

namespace {

// A socket file is stale when connecting to it is refused: its server has
// closed the listening socket. A live server (or a full backlog, or a socket
// we may not reach) must keep its path.
bool socket_is_stale(const sockaddr_un& address) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe) return false;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return false;
    return errno == ECONNREFUSED;
}

}  // namespace

void remove_stale_socket(const sockaddr_un& address) {
    struct stat status;
    if (::lstat(address.sun_path, &status) != 0 || !S_ISSOCK(status.st_mode)) return;
    if (socket_is_stale(address)) ::unlink(address.sun_path);
}

SocketFileMark mark_socket_file(const char* bound_path) {
    SocketFileMark mark;
    struct stat status;
    if (::lstat(bound_path, &status) == 0 && S_ISSOCK(status.st_mode)) {
        mark.valid = true;
        mark.device = status.st_dev;
        mark.inode = status.st_ino;
    }
    return mark;
}

void remove_socket_file(const char* bound_path, const SocketFileMark& mark) {
    if (!mark.valid) return;
    struct stat status;
    if (::lstat(bound_path, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_dev == mark.device &&
        status.st_ino == mark.inode)
        ::unlink(bound_path);
}

}  // namespace memfd_channel
