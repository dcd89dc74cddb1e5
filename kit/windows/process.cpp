// What the first window does to the process: standard streams kept open, SIGPIPE ignored.

#include "kit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kit {
namespace {

// Started with a standard stream closed, the first file or connection opened would take its
// number: the display connection on 1 would receive every echo line. /dev/null fills the gap.
void keep_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace

void prepare_process() {
    keep_standard_streams();
    // The echo lines are a side channel: a reader that went away makes them fail, not the game.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace kit
