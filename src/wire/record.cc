#include "wire/record.h"

#include <algorithm>
#include <cstdint>

#include "wire/deadline.h"

namespace wire
{

namespace
{

constexpr std::uint32_t LAST_FRAGMENT = 0x80000000u;
constexpr std::size_t FRAGMENT_LENGTH_MOST = 0x7fffffff;
// A peer that sends endless small fragments must not keep a reader busy.
constexpr int FRAGMENTS_MOST = 64;

void put_mark(std::string &out, bool last, std::size_t length)
{
    std::uint32_t mark = static_cast<std::uint32_t>(length) | (last ? LAST_FRAGMENT : 0);
    const char b[4] = { static_cast<char>(mark >> 24), static_cast<char>(mark >> 16),
                        static_cast<char>(mark >> 8), static_cast<char>(mark) };
    out.append(b, 4);
}

struct Mark {
    bool last = false;
    std::size_t length = 0;
};

Mark mark_of(const unsigned char *p)
{
    std::uint32_t v = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                      std::uint32_t(p[3]);
    return Mark { (v & LAST_FRAGMENT) != 0, v & ~LAST_FRAGMENT };
}

// What one more fragment behind a record of so_far bytes comes to, before
// any of its bytes are read: ok to read it, or why not (said in why).
RecordRead judge(const Mark &m, int fragment, std::size_t so_far, std::size_t most, std::string &why)
{
    if ((m.length == 0 && !m.last) || (fragment >= FRAGMENTS_MOST && !m.last)) {
        why = "bad record mark";
        return RecordRead::bad_mark;
    }
    if (m.length > most || so_far > most - m.length) {
        why = "record too long";
        return RecordRead::too_long;
    }
    return RecordRead::ok;
}

RecordRead from_io(Io io)
{
    switch (io) {
    case Io::ok:
        return RecordRead::ok;
    case Io::timed_out:
        return RecordRead::timed_out;
    case Io::closed:
        return RecordRead::closed;
    case Io::failed:
        break;
    }
    return RecordRead::failed;
}

} // namespace

std::string mark_record(std::string_view record, std::size_t fragment_most)
{
    std::string out;
    mark_record_into(out, record, fragment_most);
    return out;
}

void mark_record_into(std::string &out, std::string_view record, std::size_t fragment_most)
{
    fragment_most = std::clamp<std::size_t>(fragment_most, 1, FRAGMENT_LENGTH_MOST);
    out.clear();
    out.reserve(record.size() + 4 * (record.size() / fragment_most + 1));
    do {
        std::size_t n = std::min(record.size(), fragment_most);
        put_mark(out, n == record.size(), n);
        out.append(record.substr(0, n));
        record.remove_prefix(n);
    } while (!record.empty());
}

RecordRead read_record(Socket &s, std::string &record, std::size_t most, int timeout_ms, std::string &why)
{
    record.clear();
    Deadline deadline = deadline_after(timeout_ms);
    for (int fragment = 1;; ++fragment) {
        unsigned char b[4];
        std::size_t got = 0;
        RecordRead r = from_io(receive_all(s, b, 4, got, remaining_ms(deadline), why));
        if (r != RecordRead::ok)
            return r;
        Mark m = mark_of(b);
        r = judge(m, fragment, record.size(), most, why);
        if (r != RecordRead::ok)
            return r;
        std::size_t start = record.size();
        record.resize(start + m.length);
        r = from_io(receive_all(s, record.data() + start, m.length, got, remaining_ms(deadline), why));
        if (r != RecordRead::ok) {
            record.resize(start + got);
            return r;
        }
        if (m.last)
            return RecordRead::ok;
    }
}

namespace
{

// The most bytes a read takes ahead: a reply's header and a short body.
constexpr std::size_t AHEAD_MOST = 4096;

// Receives into the bytes kept ahead until they hold n (at most AHEAD_MOST).
Io fill_ahead(Socket &s, ReadAhead &a, std::size_t n, const Deadline &deadline, std::string &why)
{
    while (a.bytes.size() - a.at < n) {
        a.bytes.erase(0, a.at);
        a.at = 0;
        const std::size_t kept = a.bytes.size();
        a.bytes.resize(AHEAD_MOST);
        std::size_t got = 0;
        const Io io =
            receive_some(s, a.bytes.data() + kept, AHEAD_MOST - kept, got, remaining_ms(deadline), why);
        a.bytes.resize(kept + got);
        if (io != Io::ok)
            return io;
    }
    return Io::ok;
}

// Puts the stream's next n bytes at to: those kept ahead first, the rest
// straight from the socket; got counts what arrived.
Io take(Socket &s, ReadAhead &a, char *to, std::size_t n, std::size_t &got, const Deadline &deadline,
        std::string &why)
{
    got = std::min(a.bytes.size() - a.at, n);
    a.bytes.copy(to, got, a.at);
    a.at += got;
    if (got == n)
        return Io::ok;
    std::size_t more = 0;
    const Io io = receive_all(s, to + got, n - got, more, remaining_ms(deadline), why);
    got += more;
    return io;
}

// The length of the piece of a fragment starting at record offset at that
// stays on one side of the spill's edges, and whether it is spilled.
std::size_t piece_at(std::size_t at, std::size_t left, const Spill *spill, bool &spilled)
{
    spilled = false;
    if (!spill || spill->room == 0 || at >= spill->at + spill->room)
        return left;
    if (at < spill->at)
        return std::min(left, spill->at - at);
    spilled = true;
    return std::min(left, spill->at + spill->room - at);
}

} // namespace

RecordRead read_record(Socket &s, ReadAhead &ahead, std::string &record, std::size_t most, int timeout_ms,
                       std::string &why, Spill *spill)
{
    record.clear();
    if (spill)
        spill->taken = 0;
    const auto so_far = [&] { return record.size() + (spill ? spill->taken : 0); };
    Deadline deadline = deadline_after(timeout_ms);
    for (int fragment = 1;; ++fragment) {
        RecordRead r = from_io(fill_ahead(s, ahead, 4, deadline, why));
        if (r != RecordRead::ok)
            return r;
        const Mark m = mark_of(reinterpret_cast<const unsigned char *>(ahead.bytes.data() + ahead.at));
        ahead.at += 4;
        r = judge(m, fragment, so_far(), most, why);
        if (r != RecordRead::ok)
            return r;
        for (std::size_t left = m.length; left > 0;) {
            bool spilled = false;
            const std::size_t n = piece_at(so_far(), left, spill, spilled);
            std::size_t got = 0;
            Io io;
            if (spilled) {
                io = take(s, ahead, reinterpret_cast<char *>(spill->to) + (so_far() - spill->at), n, got,
                          deadline, why);
                spill->taken += got;
            } else {
                const std::size_t start = record.size();
                record.resize(start + n);
                io = take(s, ahead, record.data() + start, n, got, deadline, why);
                record.resize(start + got);
            }
            if (io != Io::ok)
                return from_io(io);
            left -= n;
        }
        if (m.last)
            return RecordRead::ok;
    }
}

void unspill(std::string &record, Spill &spill)
{
    if (spill.taken == 0)
        return;
    record.insert(std::min(spill.at, record.size()), reinterpret_cast<const char *>(spill.to), spill.taken);
    spill.taken = 0;
}

Io send_record(Socket &s, std::string_view record, int timeout_ms, std::string &why,
               std::size_t fragment_most)
{
    std::string marked = mark_record(record, fragment_most);
    return send_all(s, marked.data(), marked.size(), timeout_ms, why);
}

bool parse_record(std::string_view bytes, std::string &record, std::size_t most, std::size_t &consumed)
{
    record.clear();
    consumed = 0;
    std::size_t at = 0;
    std::string why; // a parse says only whether a whole record is there
    for (int fragment = 1;; ++fragment) {
        if (bytes.size() - at < 4)
            return false;
        Mark m = mark_of(reinterpret_cast<const unsigned char *>(bytes.data() + at));
        at += 4;
        if (judge(m, fragment, record.size(), most, why) != RecordRead::ok || bytes.size() - at < m.length)
            return false;
        record.append(bytes.substr(at, m.length));
        at += m.length;
        if (m.last) {
            consumed = at;
            return true;
        }
    }
}

} // namespace wire
