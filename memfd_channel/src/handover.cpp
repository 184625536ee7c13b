#include "handover.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "fd_message.h"

namespace memfd_channel {

namespace {

constexpr char kPlaceholder = 'A';

// Ends the process over a malformed message; what went wrong, if given, shares
// the line with the exit notice.
[[noreturn]] void exit_malformed(const char* same_line = "") {
    print_format("%sexit(EXIT_FAILURE)\n", same_line);
    std::exit(EXIT_FAILURE);
}

// Closes every descriptor that a received message brought along, but `keep`.
void close_received(msghdr* header, int keep = -1) {
    for (cmsghdr* control = CMSG_FIRSTHDR(header); control != nullptr; control = CMSG_NXTHDR(header, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof fd);
            if (fd != keep) ::close(fd);
        }
    }
}

}  // namespace

bool peer_is_trusted(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

SendResult send_memory_fd(int connection, int mem_fd) {
    if (mem_fd == -1) {
        print_line("Cannot pass an invalid fd equaling -1!");
        return SendResult::failed;
    }

    FdMessage message(kPlaceholder);
    message.attach(mem_fd);

    // No SIGPIPE: a client that hung up must not take the server process down.
    if (::sendmsg(connection, &message.header, MSG_NOSIGNAL) >= 0) return SendResult::sent;
    if (errno == EPIPE || errno == ECONNRESET) return SendResult::peer_gone;
    print_line("sendmsg");
    return SendResult::failed;
}

int receive_memory_fd(int connection) {
    FdMessage message;
    const ssize_t received = ::recvmsg(connection, &message.header, MSG_CMSG_CLOEXEC);
    // Control data cut short (more descriptors, or other control messages, than
    // the one descriptor expected) fails the receive like an error of the call.
    if (received < 0 || (message.header.msg_flags & MSG_CTRUNC) != 0) {
        if (received >= 0) close_received(&message.header);
        print_line("recvmsg()");
        return -1;
    }
    if (received != 1) {
        print_line("Expected a placeholder message data of length 1");
        print_format("Received a message of length %d instead\n", static_cast<int>(received));
        exit_malformed();
    }

    const cmsghdr* header = message.first_control();
    if (header == nullptr) exit_malformed("Expected one recvmsg() header with a passed memfd fd. Got zero headers!");
    char complaint[48];
    if (header->cmsg_level != SOL_SOCKET) {
        std::snprintf(complaint, sizeof complaint, "invalid cmsg_level %d", header->cmsg_level);
        exit_malformed(complaint);
    }
    if (header->cmsg_type != SCM_RIGHTS) {
        std::snprintf(complaint, sizeof complaint, "invalid cmsg_type %d", header->cmsg_type);
        exit_malformed(complaint);
    }

    // A header too short to hold a descriptor carries none; never read past it.
    int fd = -1;
    if (header->cmsg_len >= CMSG_LEN(sizeof(int))) std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    // Only the first descriptor is the memory file; any other that came along
    // would stay open unused.
    close_received(&message.header, fd);
    return fd;
}

}  // namespace memfd_channel
