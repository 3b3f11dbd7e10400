#include "file_replace/file_replace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// Tries fresh temporary names beside name until make(path) succeeds or fails
// for another reason than the name being taken. Threads may call it at once.
template <class Make> bool try_temporary_names(const char *name, char *temporary, std::size_t size, Make make)
{
    const char *slash = std::strrchr(name, '/');
    const char *backslash = std::strrchr(name, '\\');
    if (backslash && (!slash || backslash > slash))
        slash = backslash;
    const int folder = slash ? static_cast<int>(slash + 1 - name) : 0;
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int n = std::snprintf(temporary, size, "%.*s.%s.%ld-%u", folder, name, name + folder,
                                    process_number(), counter.fetch_add(1));
        if (n < 0 || static_cast<std::size_t>(n) >= size) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (make(temporary))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

FILE *create_temporary_file(const char *name, char *temporary, std::size_t size)
{
    FILE *file = nullptr;
    try_temporary_names(name, temporary, size, [&file](const char *path) {
        file = create_new_file(path);
        return file != nullptr;
    });
    return file;
}

bool link_unnamed_descriptor_temporarily(int descriptor, const char *name, char *temporary, std::size_t size)
{
    return try_temporary_names(name, temporary, size, [descriptor](const char *path) {
        return link_unnamed_descriptor(descriptor, path);
    });
}
