#include "logfile/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *create_temporary_file(const char *name, char *temporary, std::size_t size)
{
    const char *slash = std::strrchr(name, '/');
    const int folder = slash ? static_cast<int>(slash + 1 - name) : 0;
    // A fresh name each try; O_EXCL makes the file ours alone, and 0666
    // gives it the mode a plain creation would (the umask applies).
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int n = std::snprintf(temporary, size, "%.*s.%s.%ld-%u", folder, name, name + folder,
                                    static_cast<long>(getpid()), counter++);
        if (n < 0 || static_cast<std::size_t>(n) >= size) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE *file = fdopen(fd, "wb");
            if (!file) {
                const int saved = errno;
                close(fd);
                unlink(temporary);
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
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

bool replace_file(const char *temporary, const char *name) { return std::rename(temporary, name) == 0; }
