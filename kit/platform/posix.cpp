// POSIX's file and memory calls behind system.h: names are bytes, UTF-8 or not.

#include "system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kit {

std::FILE* open_regular_file(const char* path, std::uint64_t& size, std::string& why) {
    struct stat st;
    if (::stat(path, &st) != 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    // O_NONBLOCK: should the name be swapped for a FIFO after the check, opening still returns.
    const int fd =
        S_ISREG(st.st_mode) ? ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    if (S_ISREG(st.st_mode) && (fd < 0 || ::fstat(fd, &st) != 0)) {
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return file;
}

std::FILE* open_bytes(std::span<const std::uint8_t> bytes) {
    // Opened for reading only: the bytes are never written.
    return ::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb");
}

namespace {

// -1 with errno set when there is none. A file system without unnamed files gets a named one,
// unlinked at once.
int unnamed_file(const char* folder) {
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/xsi0-XXXXXX", folder) >= int(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int named = ::mkostemp(path, O_CLOEXEC);
    if (named >= 0) ::unlink(path);
    return named;
}

} // namespace

// In $TMPDIR if set, else in /var/tmp (on disk where /tmp may be in memory), else in /tmp.
bool ScratchFile::open() {
    close();
    const char* tmpdir = std::getenv("TMPDIR");
    const bool asked = tmpdir && *tmpdir;
    for (const char* folder : {asked ? tmpdir : "/var/tmp", asked ? nullptr : "/tmp"}) {
        if (!folder) break;
        std::snprintf(folder_, sizeof folder_, "%s", folder);
        handle_ = unnamed_file(folder);
        error_ = errno;
        if (handle_ >= 0) return true;
    }
    return false;
}

void ScratchFile::close() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}

namespace {

bool transfer(int fd, char* p, std::size_t left, std::uint64_t from, bool writing, int& error) {
    off_t at = off_t(from);
    while (left > 0) {
        const ssize_t n = writing ? ::pwrite(fd, p, left, at) : ::pread(fd, p, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : writing ? ENOSPC : EIO; // nothing more: the end
            return false;
        }
        p += n;
        at += n;
        left -= std::size_t(n);
    }
    return true;
}

} // namespace

bool ScratchFile::write(const void* p, std::size_t n, std::uint64_t at) {
    return transfer(static_cast<int>(handle_), static_cast<char*>(const_cast<void*>(p)), n, at,
                    true, error_);
}

bool ScratchFile::read(void* p, std::size_t n, std::uint64_t at) {
    return transfer(static_cast<int>(handle_), static_cast<char*>(p), n, at, false, error_);
}

std::optional<std::uint64_t> file_size_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::uint64_t(limit.rlim_cur);
    return std::nullopt;
}

Mapping map_zeroed(std::size_t bytes) {
    // Mapped one huge page over, so that the block can start on a huge page boundary.
    constexpr std::size_t kHuge = 2u << 20;
    Mapping m;
    m.bytes = (bytes + kHuge - 1) / kHuge * kHuge + kHuge;
    void* base =
        ::mmap(nullptr, m.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return {};
    m.base = base;
    const auto start = (reinterpret_cast<std::uintptr_t>(base) + kHuge - 1) / kHuge * kHuge;
    m.data = reinterpret_cast<void*>(start);
    ::madvise(m.data, m.bytes - kHuge, MADV_HUGEPAGE); // only advice: fine if refused
    return m;
}

void unmap(const Mapping& m) {
    if (m.base) ::munmap(m.base, m.bytes);
}

} // namespace kit
