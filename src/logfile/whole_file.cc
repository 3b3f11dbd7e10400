#include "logfile/whole_file.h"

#include <cerrno>
#include <cstring>

#include "file_replace/file_replace.h"

namespace
{

// Room for a temporary name beside the file's (what file_replace makes of
// it: a dot, the name, the process's number and a count).
char *temporary_room(WholeFile &f, const std::string &name)
{
    f.temporary.assign(name.size() + 48, '\0');
    return f.temporary.data();
}

void temporary_made(WholeFile &f) { f.temporary.resize(std::strlen(f.temporary.c_str())); }

// Closes the file, by its stream or its descriptor.
bool close_file(WholeFile &f)
{
    bool closed = true;
    if (f.stream)
        closed = std::fclose(f.stream) == 0;
    else if (f.descriptor >= 0)
        closed = close_descriptor(f.descriptor);
    f.stream = nullptr;
    f.descriptor = -1;
    return closed;
}

Naming keep_temporary(WholeFile &f, int &error)
{
    if (close_file(f))
        return Naming::temporary;
    error = errno;
    std::remove(f.temporary.c_str());
    f.temporary.clear();
    return Naming::write_failed;
}

} // namespace

bool create_whole_file(WholeFile &f, const std::string &name, bool look_first, bool by_descriptor)
{
    f = WholeFile {};
    const char *path = name.c_str();
    if (look_first && !name_can_take_file(path))
        return false;
    if (by_descriptor) {
        f.descriptor = create_unnamed_descriptor(path);
        f.unnamed = f.descriptor >= 0;
        if (f.unnamed)
            return true;
    } else {
        f.stream = create_unnamed_file(path);
        f.unnamed = f.stream != nullptr;
    }
    if (!f.stream && errno == ENOSYS && (look_first || name_can_take_file(path))) {
        char *temporary = temporary_room(f, name);
        f.stream = create_temporary_file(path, temporary, f.temporary.size());
        if (f.stream)
            temporary_made(f);
        else
            f.temporary.clear();
    }
    if (f.stream)
        std::setvbuf(f.stream, nullptr, _IONBF, 0);
    return f.stream != nullptr;
}

Naming name_whole_file(WholeFile &f, const std::string &name, int &error)
{
    const char *path = name.c_str();
    if (!f.unnamed)
        return keep_temporary(f, error);
    const int descriptor = f.stream ? fileno(f.stream) : f.descriptor;
    if (!link_unnamed_descriptor(descriptor, path)) {
        // Something has the name: the file takes a temporary one beside
        // it now, and replaces what is there in its turn.
        const bool taken = errno == EEXIST;
        char *temporary = temporary_room(f, name);
        if (!taken || !name_can_take_file(path) ||
            !link_unnamed_descriptor_temporarily(descriptor, path, temporary, f.temporary.size())) {
            error = errno;
            f.temporary.clear();
            close_file(f);
            return Naming::open_failed;
        }
        temporary_made(f);
        return keep_temporary(f, error);
    }
    if (close_file(f))
        return Naming::placed;
    error = errno;
    std::remove(path);
    return Naming::write_failed;
}

void drop_whole_file(WholeFile &f)
{
    close_file(f);
    if (!f.temporary.empty())
        std::remove(f.temporary.c_str());
    f.temporary.clear();
}

bool replace_by_whole_file(WholeFile &f, const std::string &name)
{
    if (!replace_file(f.temporary.c_str(), name.c_str()))
        return false;
    f.temporary.clear();
    return true;
}
