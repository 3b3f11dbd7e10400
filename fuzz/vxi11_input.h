// One input of the VXI-11 fuzz target: what a hostile instrument sends (the
// portmapper's answer, the core channel's replies, the calls it makes on the
// interrupt channel) and the door's operations the client runs meanwhile.
//
// Layout: records until the end, each one tag byte and its fields:
//   'M' flags fragment len bytes   the portmapper's answer (the first is used)
//   'C' flags fragment len bytes   the next reply on the core channel
//   'I' flags fragment len bytes   a call on the interrupt channel, made
//                                  during the next 'A' that follows it
//   'Q' most len text              query_or_abort into a buffer of most bytes
//   'S' len text                   send_or_abort
//   'B' length place               read_block of length data bytes
//   'A' byte                       await_completion with that own request
//   'L'                            go_to_local
// flags is one byte (ChunkFlag bits), place one byte modulo 3; fragment,
// len, most and length are LEB128. Any other tag byte is skipped and a record
// cut short by the end is taken as far as it goes, so every byte string is an
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zfuzz
{

// How the server sends one chunk. With none set the bytes are a whole RPC
// message whose first four bytes become the xid of the call it answers
// (the deep paths need it; a fuzzer cannot guess an xid), marked as one
// record of fragments of at most `fragment` bytes (0: one fragment). In the
// portmapper's answer a port from 1 to 65535 becomes the core channel's when
// odd, one where nothing listens when even; raw bytes that name another port
// are not sent at all.
enum ChunkFlag : unsigned {
    CHUNK_RAW = 1,        // the bytes go out as they are: no xid, no marks
    CHUNK_KEEP_XID = 2,   // the first four bytes stay as given
    CHUNK_BARE = 4,       // the bytes follow a header the server writes: an
                          // accepted, successful reply (an interrupt call)
    CHUNK_OWN_HANDLE = 8, // interrupt calls: the client's own service
                          // request handle follows the bytes
};

struct Chunk {
    unsigned flags = CHUNK_BARE;
    std::uint32_t fragment = 0;
    std::string bytes;
};

enum class DoorOp { query, send, block, await, local };

struct DoorStep {
    DoorOp op = DoorOp::local;
    std::string text;              // query, send
    std::uint32_t count = 0;       // query: the buffer's size; block: the data length
    int place = 0;                 // block: a BlockPlace
    int own_request = 0x40;        // await
    std::vector<Chunk> interrupts; // await: calls made while the client waits
};

struct Vxi11Script {
    std::vector<Chunk> mapper;
    std::vector<Chunk> core;
    std::vector<DoorStep> steps;
};

// The bounds decode puts on the door's buffers: the inputs stay quick.
constexpr std::uint32_t QUERY_MOST = 1 << 16;
constexpr std::uint32_t BLOCK_MOST = 1 << 16;

Vxi11Script decode_vxi11(const std::uint8_t *data, std::size_t size);
std::string encode_vxi11(const Vxi11Script &script);

} // namespace zfuzz
