// Win32's file and memory calls behind system.h. Names come in UTF-8 and are opened as the UTF-16
// names Windows has: the C library's narrow calls would read them in the local code page, and a
// game unpacked in C:\Users\Ștefan\Jocuri would not find its own picture.

#include "system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace kit {
namespace {

// The errno value nearest a Win32 error, for the C library's words for it.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

// False for bytes that are not UTF-8.
bool to_utf16(const char* utf8, std::wstring& out) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return false;
    out.assign(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), n);
    out.pop_back(); // the terminating zero, which std::wstring keeps of its own
    return true;
}

std::string to_utf8(const std::wstring& utf16) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

// A C stream reading the file, which then owns the handle; null, the handle closed, when none.
std::FILE* stream_of(HANDLE h) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
    return f;
}

// A new file in the folder for temporary files (GetTempPath: %TMP%, else %TEMP%, else the user's
// own), shared with no one and deleted as its handle closes, which the system does however the
// process ends. INVALID_HANDLE_VALUE with `error` set when none; `folder` names the folder.
HANDLE temporary_file(std::string& folder, DWORD& error) {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) {
        error = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring where(dir, n);
    folder = to_utf8(where.substr(0, where.size() - 1)); // without its trailing backslash
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = where + L"xsi0-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(count++) + L".tmp";
        const HANDLE h =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// All `left` bytes at `at` of a file opened for synchronous use; false with `error` set.
bool transfer(HANDLE h, char* p, std::size_t left, std::uint64_t at, bool writing, int& error) {
    while (left > 0) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        const BOOL ok =
            writing ? WriteFile(h, p, chunk, &n, &place) : ReadFile(h, p, chunk, &n, &place);
        if (!ok || n == 0) {
            // Reading past the end fails as ERROR_HANDLE_EOF, which is EIO here as on POSIX.
            error = ok ? (writing ? ENOSPC : EIO) : errno_of(GetLastError());
            return false;
        }
        p += n;
        at += n;
        left -= n;
    }
    return true;
}

} // namespace

std::FILE* open_regular_file(const char* path, std::uint64_t& size, std::string& why) {
    std::wstring name;
    if (!to_utf16(path, name)) {
        why = std::strerror(EILSEQ);
        return nullptr;
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        why = std::strerror(errno_of(GetLastError()));
        return nullptr;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        why = "not a regular file";
        return nullptr;
    }
    // Not inherited by anything the program starts, and no lock on it for others.
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = std::strerror(errno_of(GetLastError()));
        return nullptr;
    }
    // A device's or a pipe's name (CON, NUL, \\.\pipe\...) opens as one; it is never read.
    LARGE_INTEGER bytes{};
    if (GetFileType(h) != FILE_TYPE_DISK) {
        why = "not a regular file";
        CloseHandle(h);
        return nullptr;
    }
    if (!GetFileSizeEx(h, &bytes)) {
        why = std::strerror(errno_of(GetLastError()));
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = stream_of(h);
    if (!file) {
        why = std::strerror(errno);
        return nullptr;
    }
    size = bytes.QuadPart > 0 ? static_cast<std::uint64_t>(bytes.QuadPart) : 0;
    return file;
}

std::FILE* open_bytes(std::span<const std::uint8_t> bytes) {
    // The C library has no stream over memory here: the bytes go to a temporary file of their
    // own, read from its start, and gone once the stream is closed.
    std::string folder;
    DWORD error = 0;
    const HANDLE h = temporary_file(folder, error);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int ignored = 0;
    if (!transfer(h, reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data())), bytes.size(),
                  0, true, ignored)) {
        CloseHandle(h);
        return nullptr;
    }
    return stream_of(h);
}

bool ScratchFile::open() {
    close();
    std::string folder;
    DWORD error = 0;
    const HANDLE h = temporary_file(folder, error);
    std::snprintf(folder_, sizeof folder_, "%s", folder.c_str());
    if (h == INVALID_HANDLE_VALUE) {
        error_ = errno_of(error);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

void ScratchFile::close() {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kClosed;
}

bool ScratchFile::write(const void* p, std::size_t n, std::uint64_t at) {
    return transfer(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(const_cast<void*>(p)), n,
                    at, true, error_);
}

bool ScratchFile::read(void* p, std::size_t n, std::uint64_t at) {
    return transfer(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(p), n, at, false, error_);
}

// Windows sets no limit on the size of a file a process writes.
std::optional<std::uint64_t> file_size_limit() {
    return std::nullopt;
}

Mapping map_zeroed(std::size_t bytes) {
    // Committed pages come zeroed. Large pages need a privilege a game is not given: plain ones.
    void* base = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base) return {};
    return {base, base, bytes};
}

void unmap(const Mapping& m) {
    if (m.base) VirtualFree(m.base, 0, MEM_RELEASE);
}

} // namespace kit
