"""Independent client: takes the memory file with socket.recv_fds, checks
the server's bytes, proves the file cannot be resized, and answers."""
import fcntl
import mmap
import os
import socket
import sys


def main(path, expected, reply, reply_offset):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.connect(path)
        data, fds, _flags, _address = socket.recv_fds(connection, 16, 4)
        rest = connection.recv(16)
    if data != b"A" or len(fds) != 1 or rest != b"":
        print(f"unexpected hand-over: {data!r} {fds!r} then {rest!r}")
        return 2
    fd = fds[0]
    try:
        seals = fcntl.fcntl(fd, fcntl.F_GET_SEALS)
        if seals & (fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW) != fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW:
            print(f"seals {seals:#x}")
            return 3
        size = os.fstat(fd).st_size
        for new_size in (0, size * 2):
            try:
                os.ftruncate(fd, new_size)
            except PermissionError:
                continue
            print(f"resized to {new_size}")
            return 4
        with mmap.mmap(fd, size) as block:
            if block[: len(expected)] != expected:
                print(f"read {block[: len(expected)]!r}")
                return 5
            block[reply_offset : reply_offset + len(reply)] = reply
    finally:
        os.close(fd)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode(), int(sys.argv[4])))
