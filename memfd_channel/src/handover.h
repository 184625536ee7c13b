// The hand-over message: one data byte and one SCM_RIGHTS descriptor of the
// memory file, sent once per connection from the server to the client.
#pragma once

namespace memfd_channel {

enum class SendResult {
    sent,
    peer_gone,  // that one client went away; the server serves the next
    failed,     // the server cannot hand over any more
};

// True when the connected process runs as the server's user or as root.
bool peer_is_trusted(int connection);

SendResult send_memory_fd(int connection, int mem_fd);

// The received descriptor (close-on-exec), or a negative number when none
// arrived. A malformed message ends the process with status 1.
int receive_memory_fd(int connection);

}  // namespace memfd_channel
