// Several pieces of text written to a file at once, per platform.
#pragma once

#include <cstddef>
#include <cstdio>

struct TextPiece {
    const char *data;
    std::size_t size;
};

// Writes the pieces in order after what file holds; false when a write
// fails (errno tells why).
bool write_pieces(std::FILE *file, const TextPiece *pieces, int count);
