#include "numtext/text_pieces.h"

bool write_pieces(std::FILE *file, const TextPiece *pieces, int count)
{
    for (int i = 0; i < count; ++i)
        if (pieces[i].size > 0 && std::fwrite(pieces[i].data, 1, pieces[i].size, file) != pieces[i].size)
            return false;
    return true;
}
