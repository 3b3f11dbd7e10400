#include "fuzz_input.h"

namespace zfuzz
{

namespace
{

struct Reader {
    const uint8_t *p;
    const uint8_t *end;

    bool done() const { return p >= end; }
    unsigned byte() { return p < end ? *p++ : 0; }
    // LEB128, at most five bytes; a value past 32 bits saturates.
    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 35 && p < end; shift += 7) {
            const unsigned b = *p++;
            value |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        return value > UINT32_MAX ? UINT32_MAX : value;
    }
    int u16()
    {
        const unsigned lo = byte();
        return static_cast<int>(lo | byte() << 8);
    }
    std::string bytes(uint64_t n)
    {
        const auto left = static_cast<uint64_t>(end - p);
        if (n > left)
            n = left;
        std::string s(reinterpret_cast<const char *>(p), static_cast<std::size_t>(n));
        p += n;
        return s;
    }
};

void put_varint(std::string &out, uint64_t v)
{
    do {
        unsigned char b = v & 0x7f;
        v >>= 7;
        if (v)
            b |= 0x80;
        out += static_cast<char>(b);
    } while (v);
}

void put_u16(std::string &out, int v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

} // namespace

std::string Obstacle::name() const
{
    return "hlv" + std::to_string(acquisition) + "-" + std::to_string(channel) + (binary ? "-.isf" : ".dat");
}

Script decode(const uint8_t *data, std::size_t size)
{
    Script s;
    Reader r { data, data + size };
    s.input = r.bytes(r.varint());
    while (!r.done()) {
        switch (r.byte()) {
        case 'R':
            s.replies.push_back(r.bytes(r.varint()));
            break;
        case 'F': {
            Failure f;
            f.op = static_cast<Op>(r.byte() % OP_COUNT);
            f.nth = static_cast<uint32_t>(r.varint());
            f.status = r.u16();
            f.error = static_cast<signed char>(r.byte());
            f.count = static_cast<long>(r.varint());
            s.failures.push_back(f);
            break;
        }
        case 'P':
            s.polls.push_back(static_cast<unsigned char>(r.byte()));
            break;
        case 'W':
            s.waits.push_back(r.u16());
            break;
        case 'O': {
            Obstacle o;
            o.acquisition = static_cast<int>(r.byte() % 100) + 1;
            o.channel = static_cast<int>(r.byte() % 4) + 1;
            const unsigned kind = r.byte();
            o.binary = !(kind & 1);
            o.full_device = kind & 2;
            s.obstacles.push_back(o);
            break;
        }
        default:
            break;
        }
    }
    return s;
}

std::string encode(const Script &s)
{
    std::string out;
    put_varint(out, s.input.size());
    out += s.input;
    for (const std::string &reply : s.replies) {
        out += 'R';
        put_varint(out, reply.size());
        out += reply;
    }
    for (const Failure &f : s.failures) {
        out += 'F';
        out += static_cast<char>(f.op);
        put_varint(out, f.nth);
        put_u16(out, f.status);
        out += static_cast<char>(f.error);
        put_varint(out, static_cast<uint64_t>(f.count < 0 ? 0 : f.count));
    }
    for (unsigned char poll : s.polls) {
        out += 'P';
        out += static_cast<char>(poll);
    }
    for (int wait : s.waits) {
        out += 'W';
        put_u16(out, wait);
    }
    for (const Obstacle &o : s.obstacles) {
        out += 'O';
        out += static_cast<char>(o.acquisition - 1);
        out += static_cast<char>(o.channel - 1);
        out += static_cast<char>((o.binary ? 0 : 1) | (o.full_device ? 2 : 0));
    }
    return out;
}

} // namespace zfuzz
