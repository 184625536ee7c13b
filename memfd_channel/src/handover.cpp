#include "handover.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "fd_message.h"

namespace memfd_channel {

namespace {

constexpr char kPlaceholder = 'A';

[[noreturn]] void exit_malformed()
{
    print_line("exit(EXIT_FAILURE)");
    std::exit(EXIT_FAILURE);
}

} // namespace

bool peer_is_trusted(int connection)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

SendResult send_memory_fd(int connection, int mem_fd)
{
    if (mem_fd == -1) {
        print_line("Cannot pass an invalid fd equaling -1!");
        return SendResult::failed;
    }

    FdMessage message(kPlaceholder);
    message.attach(mem_fd);

    // No SIGPIPE: a client that hung up must not take the server process down.
    if (::sendmsg(connection, &message.header, MSG_NOSIGNAL) >= 0)
        return SendResult::sent;
    if (errno == EPIPE || errno == ECONNRESET)
        return SendResult::peer_gone;
    print_line("sendmsg");
    return SendResult::failed;
}

int receive_memory_fd(int connection)
{
    FdMessage message;
    const ssize_t received = ::recvmsg(connection, &message.header, MSG_CMSG_CLOEXEC);
    if (received < 0) {
        print_line("recvmsg()");
        return -1;
    }
    if (received != 1) {
        print_line("Expected a placeholder message data of length 1");
        print_format("Received a message of length %d instead\n", static_cast<int>(received));
        exit_malformed();
    }

    const cmsghdr *header = message.first_control();
    if (header == nullptr) {
        print_text("Expected one recvmsg() header with a passed memfd fd. Got zero headers!");
        exit_malformed();
    }
    if (header->cmsg_level != SOL_SOCKET) {
        print_format("invalid cmsg_level %d", header->cmsg_level);
        exit_malformed();
    }
    if (header->cmsg_type != SCM_RIGHTS) {
        print_format("invalid cmsg_type %d", header->cmsg_type);
        exit_malformed();
    }

    // A header too short to hold a descriptor carries none; never read past it.
    int fd = -1;
    if (header->cmsg_len >= CMSG_LEN(sizeof(int)))
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

} // namespace memfd_channel
