#include "numtext/text_pieces.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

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
    const int fd = fileno(file);
    iovec *at = parts;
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

bool write_all(int descriptor, const void *bytes, std::size_t count)
{
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        const ssize_t written = write(descriptor, at, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
