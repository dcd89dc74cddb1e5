#pragma once

// setenv, unsetenv and pipe for the tests on Windows, whose C runtime has them as _putenv_s
// (which sets the system's copy too, which SDL reads) and _pipe. Elsewhere the system's own.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int) {
    return _putenv_s(name, value);
}
inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
// In binary, as POSIX's: a pipe put in for standard output keeps "\n" as it is.
inline int pipe(int fds[2]) {
    return _pipe(fds, 4096, _O_BINARY);
}
#endif
