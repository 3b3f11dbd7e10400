// The wire library's decoders fed directly: cheap beside a loopback run, so
// a bounds fault in them shows within the first executions.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "vxi11_run.h"
#include "wire/portmap.h"
#include "wire/record.h"
#include "wire/rpc.h"
#include "wire/vxi11.h"

namespace zfuzz
{

namespace
{

using Violations = std::vector<std::string>;

void add(Violations &v, const std::string &what)
{
    if (v.size() < 8)
        v.push_back(what);
}

// A failed reader stays failed and empty: nothing after a fault reads on.
void check_failed(Violations &v, const char *name, wire::XdrIn in)
{
    if (in.left != 0 || wire::get_u32(in) != 0 || in.ok)
        add(v, std::string(name) + ": a failed reader reads on");
}

// Reads a value, encodes it, reads that back and encodes it again: the two
// encodings must be the same, and the first read must take exactly the
// bytes its encoding has, unless same_size is false (the decoder steps over
// fields the encoder never writes, as a call's credentials).
template <typename Get, typename Put>
void round_trip(Violations &v, const char *name, std::string_view bytes, Get get, Put put,
                bool same_size = true)
{
    wire::XdrIn in = wire::xdr_reader(bytes);
    const auto value = get(in);
    if (in.left > bytes.size())
        add(v, std::string(name) + ": the reader grew");
    if (!in.ok)
        return check_failed(v, name, in);
    wire::XdrOut once;
    put(once, value);
    if (same_size && once.bytes.size() != bytes.size() - in.left)
        add(v, std::string(name) + ": read " + std::to_string(bytes.size() - in.left) +
                   " bytes, its encoding has " + std::to_string(once.bytes.size()));
    wire::XdrIn again = wire::xdr_reader(once.bytes);
    const auto second = get(again);
    wire::XdrOut twice;
    put(twice, second);
    if (!again.ok || again.left != 0 || twice.bytes != once.bytes)
        add(v, std::string(name) + ": what it read does not read back as itself");
}

template <typename T> auto putter()
{
    return [](wire::XdrOut &out, const T &value) { wire::put(out, value); };
}

// Every decoder of the library, each on a reader of its own over bytes.
void decode_each(Violations &v, std::string_view bytes)
{
    using namespace wire;
    round_trip(v, "create_link arguments", bytes, get_create_link_parms, putter<CreateLinkParms>());
    round_trip(v, "create_link results", bytes, get_create_link_resp, putter<CreateLinkResp>());
    round_trip(v, "device_write arguments", bytes, get_write_parms, putter<WriteParms>());
    round_trip(v, "device_write results", bytes, get_write_resp, putter<WriteResp>());
    round_trip(v, "device_read arguments", bytes, get_read_parms, putter<ReadParms>());
    round_trip(v, "device_read results", bytes, get_read_resp, putter<ReadResp>());
    round_trip(v, "generic arguments", bytes, get_generic_parms, putter<GenericParms>());
    round_trip(v, "device_readstb results", bytes, get_read_stb_resp, putter<ReadStbResp>());
    round_trip(v, "device_enable_srq arguments", bytes, get_enable_srq_parms, putter<EnableSrqParms>());
    round_trip(v, "create_intr_chan arguments", bytes, get_remote_func, putter<RemoteFunc>());
    round_trip(v, "device_intr_srq arguments", bytes, get_srq_handle, put_opaque);
    round_trip(v, "portmapper mapping", bytes, get_mapping, put_mapping);
    round_trip(
        v, "portmapper list", bytes, [](XdrIn &in) { return get_mapping_list(in, 64); }, put_mapping_list);
    round_trip(
        v, "call header", bytes,
        [](XdrIn &in) {
            CallHeader h;
            if (!get_call(in, h))
                in = XdrIn { nullptr, 0, false };
            return h;
        },
        [](XdrOut &out, const CallHeader &h) { put_call(out, h); }, false);

    XdrIn in = xdr_reader(bytes);
    const std::uint32_t xid = get_u32(in);
    in = xdr_reader(bytes);
    std::uint32_t detail = 7;
    const ReplyStatus status = get_reply(in, xid, detail);
    const bool fits = status == ReplyStatus::success        ? detail == 0
                      : status == ReplyStatus::not_accepted ? detail >= PROG_UNAVAIL && detail <= SYSTEM_ERR
                      : status == ReplyStatus::denied       ? detail <= 1
                                                            : true;
    if (!fits || in.left > bytes.size())
        add(v, "reply header: a status of " + std::to_string(static_cast<int>(status)) + " with detail " +
                   std::to_string(detail));
}

std::string_view rest_of(const wire::XdrIn &in) { return { reinterpret_cast<const char *>(in.at), in.left }; }

// The bytes as a message: on their own, as a reply's results, as a call's
// arguments.
void decode_message(Violations &v, std::string_view bytes)
{
    decode_each(v, bytes);
    wire::XdrIn in = wire::xdr_reader(bytes);
    const std::uint32_t xid = wire::get_u32(in);
    in = wire::xdr_reader(bytes);
    std::uint32_t detail = 0;
    if (wire::get_reply(in, xid, detail) == wire::ReplyStatus::success)
        decode_each(v, rest_of(in));
    in = wire::xdr_reader(bytes);
    wire::CallHeader h;
    if (wire::get_call(in, h))
        decode_each(v, rest_of(in));
}

// A copy of exactly the bytes' size, so a read past them is seen.
std::unique_ptr<char[]> exact_copy(std::string_view bytes)
{
    std::unique_ptr<char[]> copy(new char[bytes.size()]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

bool parses(std::string_view bytes, std::size_t most, std::string &record, std::size_t &used)
{
    const std::unique_ptr<char[]> copy = exact_copy(bytes);
    return wire::parse_record({ copy.get(), bytes.size() }, record, most, used);
}

// The record parse under growing bounds, each record it takes marked again
// and parsed back, and exactly its bytes needed for it.
void check_records(Violations &v, std::string_view bytes, std::string &taken)
{
    static constexpr std::size_t bounds[] = { 0, 1, 64, 1024, 4096, wire::DATA_MOST + 4096 };
    bool earlier = false;
    std::string earlier_record;
    for (std::size_t most : bounds) {
        std::string record;
        std::size_t used = 0;
        const bool ok = parses(bytes, most, record, used);
        if (earlier && (!ok || record != earlier_record))
            add(v, "parse_record: a larger bound refuses or changes a record a smaller one took");
        if (!ok)
            continue;
        if (used > bytes.size() || record.size() > most || record.size() + 4 > used)
            add(v, "parse_record: " + std::to_string(record.size()) + " bytes of record from " +
                       std::to_string(used) + " of " + std::to_string(bytes.size()) + " bytes, bound " +
                       std::to_string(most));
        std::string again;
        std::size_t again_used = 0;
        if (used >= 1 && used <= bytes.size() && parses(bytes.substr(0, used - 1), most, again, again_used))
            add(v, "parse_record: a record taken from fewer bytes than it needs");
        for (std::size_t fragment :
             { std::size_t(0x7fffffff), std::max<std::size_t>(1, record.size() / 8) }) {
            const std::string marked = wire::mark_record(record, fragment);
            if (!parses(marked, most, again, again_used) || again != record || again_used != marked.size())
                add(v, "mark_record: a record does not parse back as itself");
        }
        earlier = true;
        earlier_record = record;
        taken = record;
    }
}

// Everything on one chunk of the input.
void feed(Violations &v, std::string_view bytes)
{
    const std::unique_ptr<char[]> copy = exact_copy(bytes);
    const std::string_view view(copy.get(), bytes.size());
    decode_message(v, view);
    std::string record;
    check_records(v, view, record);
    if (!record.empty()) {
        const std::unique_ptr<char[]> inner = exact_copy(record);
        decode_message(v, { inner.get(), record.size() });
    }
}

} // namespace

std::vector<std::string> check_decoders(const std::uint8_t *data, std::size_t size)
{
    Violations v;
    const Vxi11Script script = decode_vxi11(data, size);
    for (const std::vector<Chunk> *chunks : { &script.mapper, &script.core })
        for (const Chunk &c : *chunks)
            feed(v, c.bytes);
    for (const DoorStep &step : script.steps)
        for (const Chunk &c : step.interrupts)
            feed(v, c.bytes);
    feed(v, { reinterpret_cast<const char *>(data), size });
    return v;
}

} // namespace zfuzz
