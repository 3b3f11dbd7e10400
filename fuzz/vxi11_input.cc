#include "vxi11_input.h"

#include <algorithm>

namespace zfuzz
{

namespace
{

struct Reader {
    const std::uint8_t *p;
    const std::uint8_t *end;

    bool done() const { return p >= end; }
    unsigned byte() { return p < end ? *p++ : 0; }
    // LEB128, at most five bytes; a value past 32 bits saturates.
    std::uint32_t varint()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 35 && p < end; shift += 7) {
            const unsigned b = *p++;
            value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
    }
    std::string bytes(std::uint32_t n)
    {
        const auto left = static_cast<std::size_t>(end - p);
        const std::size_t take = std::min<std::size_t>(n, left);
        std::string s(reinterpret_cast<const char *>(p), take);
        p += take;
        return s;
    }
    Chunk chunk()
    {
        Chunk c;
        c.flags = byte();
        c.fragment = varint();
        c.bytes = bytes(varint());
        return c;
    }
};

void put_varint(std::string &out, std::uint32_t v)
{
    do {
        unsigned char b = v & 0x7f;
        v >>= 7;
        if (v)
            b |= 0x80;
        out += static_cast<char>(b);
    } while (v);
}

void put_chunk(std::string &out, char tag, const Chunk &c)
{
    out += tag;
    out += static_cast<char>(c.flags);
    put_varint(out, c.fragment);
    put_varint(out, static_cast<std::uint32_t>(c.bytes.size()));
    out += c.bytes;
}

} // namespace

Vxi11Script decode_vxi11(const std::uint8_t *data, std::size_t size)
{
    Vxi11Script s;
    Reader r { data, data + size };
    // Interrupt calls wait here for the await they belong to.
    std::vector<Chunk> interrupts;
    while (!r.done()) {
        DoorStep step;
        switch (r.byte()) {
        case 'M':
            s.mapper.push_back(r.chunk());
            continue;
        case 'C':
            s.core.push_back(r.chunk());
            continue;
        case 'I':
            interrupts.push_back(r.chunk());
            continue;
        case 'Q':
            step.op = DoorOp::query;
            step.count = std::min(r.varint(), QUERY_MOST);
            step.text = r.bytes(r.varint());
            break;
        case 'S':
            step.op = DoorOp::send;
            step.text = r.bytes(r.varint());
            break;
        case 'B':
            step.op = DoorOp::block;
            step.count = std::min(r.varint(), BLOCK_MOST);
            step.place = static_cast<int>(r.byte() % 3);
            break;
        case 'A':
            step.op = DoorOp::await;
            step.own_request = static_cast<int>(r.byte());
            step.interrupts.swap(interrupts);
            break;
        case 'L':
            step.op = DoorOp::local;
            break;
        default:
            continue;
        }
        s.steps.push_back(std::move(step));
    }
    return s;
}

std::string encode_vxi11(const Vxi11Script &s)
{
    std::string out;
    for (const Chunk &c : s.mapper)
        put_chunk(out, 'M', c);
    for (const Chunk &c : s.core)
        put_chunk(out, 'C', c);
    for (const DoorStep &step : s.steps) {
        switch (step.op) {
        case DoorOp::query:
            out += 'Q';
            put_varint(out, step.count);
            put_varint(out, static_cast<std::uint32_t>(step.text.size()));
            out += step.text;
            break;
        case DoorOp::send:
            out += 'S';
            put_varint(out, static_cast<std::uint32_t>(step.text.size()));
            out += step.text;
            break;
        case DoorOp::block:
            out += 'B';
            put_varint(out, step.count);
            out += static_cast<char>(step.place);
            break;
        case DoorOp::await:
            for (const Chunk &c : step.interrupts)
                put_chunk(out, 'I', c);
            out += 'A';
            out += static_cast<char>(step.own_request);
            break;
        case DoorOp::local:
            out += 'L';
            break;
        }
    }
    return out;
}

} // namespace zfuzz
