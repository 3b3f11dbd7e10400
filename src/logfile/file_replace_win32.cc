#include "logfile/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace
{

// The C library's error number nearest to a failed Windows call's.
void set_errno_from_last_error()
{
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    default:
        errno = EIO;
        break;
    }
}

} // namespace

FILE *create_temporary_file(const char *name, char *temporary, std::size_t size)
{
    const char *slash = std::strrchr(name, '/');
    const char *backslash = std::strrchr(name, '\\');
    if (backslash && (!slash || backslash > slash))
        slash = backslash;
    const int folder = slash ? static_cast<int>(slash + 1 - name) : 0;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int n = std::snprintf(temporary, size, "%.*s.%s.%d-%u", folder, name, name + folder, _getpid(),
                                    counter++);
        if (n < 0 || static_cast<std::size_t>(n) >= size) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        const int fd = _open(temporary, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            FILE *file = _fdopen(fd, "wb");
            if (!file) {
                const int saved = errno;
                _close(fd);
                _unlink(temporary);
                errno = saved;
            }
            return file;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

bool name_can_take_file(const char *name)
{
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

bool replace_file(const char *temporary, const char *name)
{
    // The replacing move: the final name is the old file or the new one,
    // never a part of either.
    if (MoveFileExA(temporary, name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    set_errno_from_last_error();
    return false;
}
