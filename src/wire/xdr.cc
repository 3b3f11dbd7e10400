#include "wire/xdr.h"

namespace wire
{

void put_u32(XdrOut &out, std::uint32_t value)
{
    const char b[4] = { static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                        static_cast<char>(value >> 8), static_cast<char>(value) };
    out.bytes.append(b, 4);
}

void put_i32(XdrOut &out, std::int32_t value) { put_u32(out, static_cast<std::uint32_t>(value)); }

void put_bool(XdrOut &out, bool value) { put_u32(out, value ? 1 : 0); }

void put_opaque(XdrOut &out, std::string_view data)
{
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.bytes.append(data);
    out.bytes.append((4 - data.size() % 4) % 4, '\0');
}

XdrIn xdr_reader(std::string_view bytes)
{
    XdrIn in;
    in.at = reinterpret_cast<const unsigned char *>(bytes.data());
    in.left = bytes.size();
    return in;
}

// Failing also empties the reader, so nothing after a fault can read on from
// where it stood.
static void fail(XdrIn &in)
{
    in.ok = false;
    in.left = 0;
}

std::uint32_t get_u32(XdrIn &in)
{
    if (!in.ok || in.left < 4) {
        fail(in);
        return 0;
    }
    const unsigned char *p = in.at;
    std::uint32_t v = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                      std::uint32_t(p[3]);
    in.at += 4;
    in.left -= 4;
    return v;
}

std::int32_t get_i32(XdrIn &in) { return static_cast<std::int32_t>(get_u32(in)); }

bool get_bool(XdrIn &in)
{
    std::uint32_t v = get_u32(in);
    if (v > 1) {
        fail(in);
        return false;
    }
    return v == 1;
}

std::string_view get_opaque(XdrIn &in, std::size_t most)
{
    std::uint32_t length = get_u32(in);
    if (!in.ok)
        return {};
    // Compared piecewise so a length near 2^32 cannot wrap a 32-bit size_t.
    std::size_t pad = (4 - length % 4) % 4;
    if (length > most || length > in.left || pad > in.left - length) {
        fail(in);
        return {};
    }
    // The padding is skipped, not checked: its value carries nothing.
    std::string_view data(reinterpret_cast<const char *>(in.at), length);
    in.at += length + pad;
    in.left -= length + pad;
    return data;
}

std::size_t get_opaque_elsewhere(XdrIn &in, std::size_t elsewhere, std::size_t most)
{
    const std::uint32_t length = get_u32(in);
    if (!in.ok)
        return 0;
    if (length > most) {
        fail(in);
        return 0;
    }
    const std::size_t whole = std::size_t { length } + (4 - length % 4) % 4;
    if (elsewhere < length || elsewhere > whole || whole - elsewhere > in.left) {
        fail(in);
        return 0;
    }
    in.at += whole - elsewhere;
    in.left -= whole - elsewhere;
    return length;
}

} // namespace wire
