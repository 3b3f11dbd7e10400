#include "file_replace/file_replace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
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

int create_unnamed_descriptor(const char *name)
{
#ifdef O_TMPFILE
    // Named later by its descriptor, or through /proc where the kernel
    // names no file that way without privileges.
    static const bool linkable = access("/proc/self/fd", X_OK) == 0;
    if (!linkable) {
        errno = ENOSYS;
        return -1;
    }
    const char *slash = std::strrchr(name, '/');
    const std::string folder =
        slash ? std::string(name, slash == name ? 1 : static_cast<std::size_t>(slash - name)) : ".";
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Kernels and file systems without such files say so in these ways.
    if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL))
        errno = ENOSYS;
    return fd;
#else
    (void)name;
    errno = ENOSYS;
    return -1;
#endif
}

FILE *create_unnamed_file(const char *name)
{
    const int fd = create_unnamed_descriptor(name);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

bool link_unnamed_descriptor(int descriptor, const char *name)
{
    // Newer kernels name a file by its descriptor for the process that made
    // it, which spares the walk through /proc; older ones answer ENOENT.
    static std::atomic<bool> by_descriptor { true };
    if (by_descriptor.load(std::memory_order_relaxed)) {
        if (linkat(descriptor, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        by_descriptor.store(false, std::memory_order_relaxed);
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

bool link_unnamed_file(FILE *file, const char *name) { return link_unnamed_descriptor(fileno(file), name); }

bool link_unnamed_file_temporarily(FILE *file, const char *name, char *temporary, std::size_t size)
{
    return link_unnamed_descriptor_temporarily(fileno(file), name, temporary, size);
}

bool close_descriptor(int descriptor) { return close(descriptor) == 0; }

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
