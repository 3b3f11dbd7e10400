#include "file_replace/file_replace.h"

#include <cerrno>
#include <cstdio>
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

FILE *create_new_file(const char *path)
{
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    FILE *file = _fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        _close(fd);
        _unlink(path);
        errno = saved;
    }
    return file;
}

long process_number() { return static_cast<long>(_getpid()); }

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

// No file without a name here: a temporary file serves.
FILE *create_unnamed_file(const char *)
{
    errno = ENOSYS;
    return nullptr;
}

bool link_unnamed_file(FILE *, const char *)
{
    errno = ENOSYS;
    return false;
}

bool link_unnamed_file_temporarily(FILE *, const char *, char *, std::size_t)
{
    errno = ENOSYS;
    return false;
}

int create_unnamed_descriptor(const char *)
{
    errno = ENOSYS;
    return -1;
}

bool link_unnamed_descriptor(int, const char *)
{
    errno = ENOSYS;
    return false;
}

bool close_descriptor(int descriptor) { return _close(descriptor) == 0; }
