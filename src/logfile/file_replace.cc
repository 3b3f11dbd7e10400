#include "logfile/file_replace.h"

#include <cerrno>
#include <cstring>

FILE *create_temporary_file(const char *name, char *temporary, std::size_t size)
{
    const char *slash = std::strrchr(name, '/');
    const char *backslash = std::strrchr(name, '\\');
    if (backslash && (!slash || backslash > slash))
        slash = backslash;
    const int folder = slash ? static_cast<int>(slash + 1 - name) : 0;
    // A fresh name each try: the file is created only where none is.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int n = std::snprintf(temporary, size, "%.*s.%s.%ld-%u", folder, name, name + folder,
                                    process_number(), counter++);
        if (n < 0 || static_cast<std::size_t>(n) >= size) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        FILE *file = create_new_file(temporary);
        if (file || errno != EEXIST)
            return file;
    }
    return nullptr;
}
