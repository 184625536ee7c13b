// The hand-over message: one data byte with room for one descriptor passed as
// SCM_RIGHTS. Shared by the library, its tests' peers and the benchmark's floor.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

namespace memfd_channel {

struct FdMessage {
    explicit FdMessage(char byte = 0) : data(byte) {
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        header.msg_control = control.bytes;
        header.msg_controllen = sizeof control.bytes;
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;

    // Passes `fd` along with the data byte.
    void attach(int fd) {
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    }

    // The first control header received, or null.
    const cmsghdr* first_control() { return CMSG_FIRSTHDR(&header); }

    char data;
    iovec vector{&data, 1};
    msghdr header{};
    union {
        char bytes[CMSG_SPACE(sizeof(int))];
        cmsghdr align;  // last: it ends in a flexible array
    } control{};
};

}  // namespace memfd_channel
