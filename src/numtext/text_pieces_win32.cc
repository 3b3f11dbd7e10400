#include "numtext/text_pieces.h"

#include <cerrno>
#include <climits>
#include <io.h>

bool write_pieces(std::FILE *file, const TextPiece *pieces, int count)
{
    for (int i = 0; i < count; ++i)
        if (pieces[i].size > 0 && std::fwrite(pieces[i].data, 1, pieces[i].size, file) != pieces[i].size)
            return false;
    return true;
}

bool write_all(int descriptor, const void *bytes, std::size_t count)
{
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        const unsigned part = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
        const int written = _write(descriptor, at, part);
        if (written <= 0)
            return false;
        at += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
