"""Independent server: hands one memory file to one client with
socket.send_fds, then waits for the client's answer in the shared bytes."""
import mmap
import os
import socket
import sys
import time


def main(path, greeting, reply, reply_offset, size):
    fd = os.memfd_create("python-peer", os.MFD_CLOEXEC)
    try:
        os.ftruncate(fd, size)
        with mmap.mmap(fd, size) as block, socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
            block[: len(greeting)] = greeting
            listener.bind(path)
            listener.listen(1)
            listener.settimeout(10)
            print("ready", flush=True)
            connection, _address = listener.accept()
            with connection:
                socket.send_fds(connection, [b"A"], [fd])
            deadline = time.monotonic() + 10
            while block[reply_offset : reply_offset + len(reply)] != reply:
                if time.monotonic() > deadline:
                    print("no answer")
                    return 2
                time.sleep(0.005)
    finally:
        os.close(fd)
        if os.path.exists(path):
            os.unlink(path)
    print("answered")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode(), int(sys.argv[4]), int(sys.argv[5])))
