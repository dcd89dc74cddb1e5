#pragma once

// What the pictures and drawing layers ask of the operating system, in the same words on every
// system: files by their UTF-8 names, an unnamed scratch file, large blocks of memory. POSIX's
// calls in posix.cpp, Win32's in win32.cpp. Not part of the public API.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace kit {

// ---- Files by name ------------------------------------------------------------------------------
// The regular file named `path` (UTF-8), open for reading in binary, and its size in `size`.
// Directories, FIFOs and devices (links to them included) are refused, as "not a regular file",
// and none is ever read from, so nothing here can block. Null, with the reason in `why`, when
// refused or when it cannot be opened.
std::FILE* open_regular_file(const char* path, std::uint64_t& size, std::string& why);
// The bytes as a stream open for reading only; null when none can be made.
std::FILE* open_bytes(std::span<const std::uint8_t> bytes);

// ---- A scratch file -----------------------------------------------------------------------------
// A temporary file with no name anyone else can open, gone once closed, however the program ends.
class ScratchFile {
  public:
    ScratchFile() = default;
    ~ScratchFile() { close(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Makes one in the system's folder for temporary files; false when none can be made there.
    bool open();
    bool is_open() const { return handle_ != kClosed; }
    void close();
    // All `n` bytes at `at`, or false (the file ending before them included).
    bool write(const void* p, std::size_t n, std::uint64_t at);
    bool read(void* p, std::size_t n, std::uint64_t at);

    // The folder last tried, and the errno value saying why the last call failed.
    const char* folder() const { return folder_; }
    int error() const { return error_; }

  private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed; // the system's own: a file descriptor, a HANDLE
    char folder_[256] = {};
    int error_ = 0;
};

// The largest file the process may write, where the system sets one.
std::optional<std::uint64_t> file_size_limit();

// ---- Memory -------------------------------------------------------------------------------------
// A large block of zeroed memory straight from the system, on huge pages where it has them.
struct Mapping {
    void* data = nullptr; // at least the bytes asked for; null when there was no memory
    void* base = nullptr; // as the system gave it, for unmap
    std::size_t bytes = 0;
};
Mapping map_zeroed(std::size_t bytes);
void unmap(const Mapping& m);

} // namespace kit
