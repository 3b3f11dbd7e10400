#include "numtext/text_pieces.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace
{

// Writes the n parts from at in order, a short write continued; false when
// a write fails (errno tells why).
bool write_parts(int fd, iovec *at, int n)
{
    while (n > 0) {
        const ssize_t written = writev(fd, at, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // What a short write left over.
        auto left = static_cast<std::size_t>(written);
        while (n > 0 && left >= at->iov_len) {
            left -= at->iov_len;
            ++at;
            --n;
        }
        if (n > 0) {
            at->iov_base = static_cast<char *>(at->iov_base) + left;
            at->iov_len -= left;
        }
    }
    return true;
}

} // namespace

bool write_pieces(std::FILE *file, const TextPiece *pieces, int count)
{
    // One gathered write: one pass through the file system's write path for
    // the whole block, as a single write of it would be.
    if (std::fflush(file) != 0)
        return false;
    constexpr int MOST = 16;
    iovec parts[MOST];
    int n = 0;
    for (int i = 0; i < count && n < MOST; ++i)
        if (pieces[i].size > 0)
            parts[n++] = { const_cast<char *>(pieces[i].data), pieces[i].size };
    return write_parts(fileno(file), parts, n);
}

bool write_all(int descriptor, const void *bytes, std::size_t count)
{
    iovec part { const_cast<void *>(bytes), count };
    return write_parts(descriptor, &part, count > 0 ? 1 : 0);
}
