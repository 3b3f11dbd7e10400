// ONC RPC record marking on a stream (RFC 5531, section 11): a record is one
// or more fragments, each behind a four-byte mark whose high bit says it is
// the last and whose other 31 bits give its length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "wire/socket.h"

namespace wire
{

// The record as fragments of at most fragment_most bytes each (at least 1),
// every fragment behind its mark, the last one marked last. An empty record
// is one empty last fragment.
std::string mark_record(std::string_view record, std::size_t fragment_most = 0x7fffffff);

// The same into out (replaced), for a sender that keeps its buffer from one
// record to the next.
void mark_record_into(std::string &out, std::string_view record, std::size_t fragment_most = 0x7fffffff);

// What reading a record came to.
enum class RecordRead { ok, timed_out, closed, failed, too_long, bad_mark };

// Reads one whole record into record (replaced), fragment by fragment,
// within timeout_ms for the whole record. A record longer than most bytes in
// all is not read further (too_long); a fragment mark with length zero that
// is not the last, or more than 64 fragments for one record, is bad_mark:
// neither may keep a reader waiting while it grows nothing.
RecordRead read_record(Socket &s, std::string &record, std::size_t most, int timeout_ms, std::string &why);

// Bytes a stream gave ahead of the record being read, kept for the next
// read on the same socket: with them a record's mark and a short body come
// in one receive, not two. One a socket, dropped with it.
struct ReadAhead {
    std::string bytes;
    std::size_t at = 0;
};

// Whether bytes are kept ahead: a record may be there with nothing more to
// come from the socket.
inline bool has_bytes(const ReadAhead &ahead) { return ahead.at < ahead.bytes.size(); }

// A stretch of a record that goes straight to the caller's memory instead
// of into the record string: the bytes at record offsets [at, at + room) are
// received into to, so a large reply's data lands where it is wanted with
// no copy. taken says how many went there; the record string holds the
// bytes before and after that stretch, joined.
struct Spill {
    unsigned char *to = nullptr;
    std::size_t at = 0;
    std::size_t room = 0;
    std::size_t taken = 0;
};

// read_record through the bytes kept ahead: the same bounds and results;
// with a spill, its stretch of the record goes there (taken counted anew).
RecordRead read_record(Socket &s, ReadAhead &ahead, std::string &record, std::size_t most, int timeout_ms,
                       std::string &why, Spill *spill = nullptr);

// Puts the spilled bytes back into the record where they came from, for a
// record whose layout turned out other than the spill expected.
void unspill(std::string &record, Spill &spill);

// Sends one record (mark_record with fragment_most) within timeout_ms.
Io send_record(Socket &s, std::string_view record, int timeout_ms, std::string &why,
               std::size_t fragment_most = 0x7fffffff);

// The same parse as read_record over bytes already in memory: the record
// starting at bytes' front, and how many bytes it took (consumed). false
// when the bytes hold no whole record within the same bounds. For the fuzz
// harness and the tests.
bool parse_record(std::string_view bytes, std::string &record, std::size_t most, std::size_t &consumed);

} // namespace wire
