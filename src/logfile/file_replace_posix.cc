#include "logfile/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *create_new_file(const char *path)
{
    // O_EXCL makes the file ours alone; 0666 and the umask give it the mode
    // a plain creation would.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        close(fd);
        unlink(path);
        errno = saved;
    }
    return file;
}

long process_number() { return static_cast<long>(getpid()); }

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
