// External Data Representation (RFC 4506), as much of it as ONC RPC and
// VXI-11 use: unsigned and signed 32-bit integers, booleans and variable-
// length opaque data and strings, big-endian and padded to four bytes.
// Decoding is bounded: every read checks what is left, every variable
// length is checked against the most the caller accepts, and a failed read
// leaves the reader failed for good, so a caller may decode a whole message
// and test ok once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire
{

// Bytes being encoded, appended to out.
struct XdrOut {
    std::string bytes;
};

void put_u32(XdrOut &out, std::uint32_t value);
void put_i32(XdrOut &out, std::int32_t value);
void put_bool(XdrOut &out, bool value);
// Variable-length opaque data or a string: the length, the bytes, zero
// padding to a multiple of four.
void put_opaque(XdrOut &out, std::string_view data);

// Bytes being decoded: a view of the caller's buffer.
struct XdrIn {
    const unsigned char *at = nullptr;
    std::size_t left = 0;
    bool ok = true;
};

XdrIn xdr_reader(std::string_view bytes);

// Each gives 0 (false, empty) once the reader has failed or when too few
// bytes are left (which fails it).
std::uint32_t get_u32(XdrIn &in);
std::int32_t get_i32(XdrIn &in);
// A boolean must be 0 or 1; anything else fails the reader.
bool get_bool(XdrIn &in);
// Variable-length opaque data of at most most bytes: a longer length, or
// fewer bytes (with padding) than it announces, fails the reader. The view
// points into the reader's buffer.
std::string_view get_opaque(XdrIn &in, std::size_t most);

// An opaque whose first elsewhere bytes (data, then padding) were put
// somewhere else as they arrived and whose rest is in the reader: its
// length, after the same bound as get_opaque and a check that all its data
// is among those elsewhere bytes; 0 with the reader failed otherwise.
std::size_t get_opaque_elsewhere(XdrIn &in, std::size_t elsewhere, std::size_t most);

} // namespace wire
