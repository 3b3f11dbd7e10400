// Several pieces of text written to a file at once, and a file's bytes
// written through its descriptor, per platform.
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

// Writes count bytes to the file of the descriptor, a short write
// continued; false when a write fails (errno tells why).
bool write_all(int descriptor, const void *bytes, std::size_t count);
