#include "vxi11_seeds.h"

#include "wire/record.h"
#include "wire/rpc.h"
#include "wire/vxi11.h"

namespace zfuzz
{

namespace
{

// The client's first xid, as its state starts it, and each call's after it:
// raw replies must carry the right one themselves.
constexpr std::uint32_t FIRST_XID = 0x5a520001;

// The link the instrument gives, and so the handle the client names.
constexpr std::int32_t LINK = 7;
constexpr int OWN_REQUEST = 0x50;

std::string u32(std::uint32_t v)
{
    wire::XdrOut out;
    wire::put_u32(out, v);
    return out.bytes;
}

template <typename T> std::string xdr(const T &value)
{
    wire::XdrOut out;
    wire::put(out, value);
    return out.bytes;
}

std::string opaque(std::string_view data)
{
    wire::XdrOut out;
    wire::put_opaque(out, data);
    return out.bytes;
}

// Results behind the server's own successful header.
Chunk bare(const std::string &results, std::uint32_t fragment = 0)
{
    return { CHUNK_BARE, fragment, results };
}
// A whole message whose xid the server fills in.
Chunk whole(const std::string &message) { return { 0, 0, message }; }
Chunk raw(const std::string &bytes) { return { CHUNK_RAW, 0, bytes }; }

std::string ok() { return u32(wire::VXI11_NO_ERROR); }

std::string accepted(std::uint32_t xid, std::uint32_t accept_stat)
{
    wire::XdrOut out;
    wire::put_accepted_reply(out, xid, accept_stat);
    return out.bytes;
}

// A reply header with a verifier of body bytes (AUTH_NONE's is empty).
std::string accepted_with_verifier(std::size_t body)
{
    return u32(0) + u32(1) + u32(0) + u32(0) + opaque(std::string(body, 'v')) + u32(wire::SUCCESS);
}

std::string denied(std::uint32_t reject_stat, const std::string &rest)
{
    return u32(0) + u32(1) + u32(1) + u32(reject_stat) + rest;
}

std::string read_reply(std::int32_t reason, std::string_view data, std::int32_t error = 0)
{
    return xdr(wire::ReadResp { error, reason, data });
}

std::string write_reply(std::uint32_t size) { return xdr(wire::WriteResp { 0, size }); }

std::string stb_reply(std::uint8_t stb) { return xdr(wire::ReadStbResp { 0, stb }); }

std::string record(const std::string &message) { return wire::mark_record(message); }

std::string mark(bool last, std::uint32_t length) { return u32(length | (last ? 0x80000000u : 0)); }

// A service request call with the client's handle.
Chunk request() { return { CHUNK_BARE | CHUNK_OWN_HANDLE, 0, "" }; }

struct Builder {
    Vxi11Script s;
    bool channel = true;

    Builder &open(std::uint32_t max_recv_size = 4096)
    {
        s.mapper.push_back(bare(u32(1)));
        s.core.push_back(bare(xdr(wire::CreateLinkResp { 0, LINK, 0, max_recv_size })));
        if (channel) {
            s.core.push_back(bare(ok())); // create_intr_chan
            s.core.push_back(bare(ok())); // device_enable_srq
        } else {
            s.core.push_back(bare(u32(wire::VXI11_NO_CHANNEL)));
        }
        s.core.push_back(bare(ok())); // device_clear
        return *this;
    }
    Builder &polling()
    {
        channel = false;
        return *this;
    }
    Builder &reply(const Chunk &c)
    {
        s.core.push_back(c);
        return *this;
    }
    Builder &query(const std::string &text, std::uint32_t most, const std::vector<std::string> &reads)
    {
        s.steps.push_back({ DoorOp::query, text, most, 0, 0, {} });
        s.core.push_back(bare(write_reply(static_cast<std::uint32_t>(text.size()))));
        for (const std::string &r : reads)
            s.core.push_back(bare(r));
        return *this;
    }
    Builder &send(const std::string &text)
    {
        s.steps.push_back({ DoorOp::send, text, 0, 0, 0, {} });
        s.core.push_back(bare(write_reply(static_cast<std::uint32_t>(text.size()))));
        return *this;
    }
    // "#<digits><data>" and the byte after, in the four reads of a block
    // whose header announces `announced` bytes (0: as many as data has).
    Builder &block(const std::string &data, char after, int place, bool end = true, std::size_t announced = 0)
    {
        const std::size_t length = announced ? announced : data.size();
        const std::string digits = std::to_string(length);
        s.steps.push_back({ DoorOp::block, "", static_cast<std::uint32_t>(length), place, 0, {} });
        s.core.push_back(bare(read_reply(wire::REASON_REQCNT, "#")));
        s.core.push_back(bare(read_reply(wire::REASON_REQCNT, std::to_string(digits.size()))));
        s.core.push_back(bare(read_reply(wire::REASON_REQCNT, digits)));
        s.core.push_back(bare(read_reply(end ? wire::REASON_END : wire::REASON_REQCNT, data + after)));
        return *this;
    }
    // An acquisition's end: the request on the interrupt channel and the
    // status byte after it, or two polls.
    Builder &await(std::vector<Chunk> calls = { request() }, std::uint8_t stb = OWN_REQUEST)
    {
        s.steps.push_back({ DoorOp::await, "", 0, 0, OWN_REQUEST, channel ? calls : std::vector<Chunk> {} });
        if (!channel)
            s.core.push_back(bare(stb_reply(0)));
        s.core.push_back(bare(stb_reply(stb)));
        return *this;
    }
    Builder &local()
    {
        s.steps.push_back({ DoorOp::local, "", 0, 0, 0, {} });
        s.core.push_back(bare(ok()));
        return *this;
    }
    Vxi11Script release()
    {
        if (channel)
            s.core.push_back(bare(ok())); // destroy_intr_chan
        s.core.push_back(bare(ok()));     // destroy_link
        return s;
    }
};

Builder opened(std::uint32_t max_recv_size = 4096) { return std::move(Builder {}.open(max_recv_size)); }

Vxi11Script exchange(Builder b)
{
    return b.query("*IDN?", 256, { read_reply(wire::REASON_END, "ZRV,340\n") })
        .block("abcdefgh", '\n', 0)
        .await()
        .local()
        .release();
}

// The lookup alone, with the answer given.
Vxi11Script lookup(const Chunk &answer)
{
    Vxi11Script s;
    s.mapper.push_back(answer);
    return s;
}

// Open up to create_link, whose reply is given.
Vxi11Script create_link(const Chunk &reply)
{
    Vxi11Script s;
    s.mapper.push_back(bare(u32(1)));
    s.core.push_back(reply);
    return s;
}

const std::string link_results = xdr(wire::CreateLinkResp { 0, LINK, 0, 4096 });

} // namespace

std::vector<std::pair<std::string, Vxi11Script>> vxi11_seed_corpus()
{
    std::vector<std::pair<std::string, Vxi11Script>> seeds;
    auto add = [&](const char *name, const Vxi11Script &s) { seeds.emplace_back(name, s); };

    // Whole exchanges.
    add("exchange-interrupt", exchange(opened()));
    add("exchange-polling", exchange(std::move(Builder {}.polling().open())));
    add("exchange-two-awaits", opened().await().await().release());
    add("exchange-polling-two-awaits", Builder {}.polling().open().await().await().release());
    add("open-only", opened().release());
    add("send-only", opened().send("DATA:STOP 500").release());
    add("query-empty-buffer", opened().query("*IDN?", 0, {}).release());
    {
        // Too long for one write of the least size an instrument may take.
        Builder b = opened(1);
        b.s.steps.push_back({ DoorOp::query, std::string(2500, 'q'), 64, 0, 0, {} });
        for (std::uint32_t piece : { 1024u, 1024u, 452u })
            b.s.core.push_back(bare(write_reply(piece)));
        b.s.core.push_back(bare(read_reply(wire::REASON_END, "done\n")));
        add("query-long-in-pieces", b.release());
    }

    // The portmapper's answer.
    add("mapper-silent", Vxi11Script {});
    add("mapper-port-zero", lookup(bare(u32(0))));
    add("mapper-port-wide", lookup(bare(u32(0x10000))));
    add("mapper-port-refused", lookup(bare(u32(2))));
    add("mapper-no-port", lookup(bare("")));
    add("mapper-denied-auth", lookup(whole(denied(1, u32(1)))));
    add("mapper-program-unavailable", lookup(whole(accepted(0, wire::PROG_UNAVAIL))));
    add("mapper-fragments", lookup(bare(u32(1), 3)));
    add("mapper-raw-huge-length", lookup(raw(mark(true, 0x7fffffff) + "abcd")));
    add("mapper-raw-zero-fragment",
        lookup(raw(mark(false, 0) + mark(true, 28) + accepted(FIRST_XID, wire::SUCCESS) + u32(1))));
    add("mapper-raw-cut-short", lookup(raw(mark(true, 28) + accepted(FIRST_XID, wire::SUCCESS))));
    // Not sent: the client would go to another program on this machine.
    add("mapper-raw-other-port", lookup(raw(record(accepted(FIRST_XID, wire::SUCCESS) + u32(22)))));

    // Reply headers on the core channel.
    add("reply-bad-xid",
        create_link({ CHUNK_KEEP_XID, 0, u32(0xdeadbeef) + accepted(0, 0).substr(4) + link_results }));
    add("reply-is-a-call", create_link(whole(u32(0) + u32(0) + u32(2) + link_results)));
    add("reply-rpc-mismatch", create_link(whole(denied(0, u32(2) + u32(2)))));
    add("reply-program-mismatch", create_link(whole(accepted(0, wire::PROG_MISMATCH) + u32(1) + u32(1))));
    add("reply-garbage-arguments", create_link(whole(accepted(0, wire::GARBAGE_ARGS))));
    add("reply-accept-stat-unknown", create_link(whole(accepted(0, 6))));
    add("reply-verifier-400", create_link(whole(accepted_with_verifier(400) + link_results)));
    add("reply-verifier-401", create_link(whole(accepted_with_verifier(401) + link_results)));
    add("reply-empty", create_link(whole("")));

    // Record marks on the core channel.
    add("record-many-fragments", create_link(bare(link_results + std::string(40, '\0'), 1)));
    add("record-small-fragments",
        opened().query("*IDN?", 64, { read_reply(wire::REASON_END, "ZRV\n") }).release());
    seeds.back().second.core[5].fragment = 8;
    add("record-zero-fragment",
        create_link(raw(mark(false, 0) + record(accepted(FIRST_XID + 1, wire::SUCCESS) + link_results))));
    add("record-cut-short", create_link(raw(mark(true, 100) + accepted(FIRST_XID + 1, wire::SUCCESS))));
    add("record-huge-length", create_link(raw(mark(true, 0x7ffffff0))));
    add("record-length-within-bound", create_link(raw(mark(true, 0x00ffffff) + "abcd")));
    {
        // The clear's reply and the write's in one chunk: the write's is
        // already there when it is asked, so the next chunk answers the read.
        Builder b = opened();
        b.s.core.back() = raw(record(accepted(FIRST_XID + 4, 0) + ok()) +
                              record(accepted(FIRST_XID + 5, 0) + write_reply(5)));
        b.s.steps.push_back({ DoorOp::query, "*IDN?", 64, 0, 0, {} });
        b.s.core.push_back(
            { CHUNK_KEEP_XID, 0, accepted(FIRST_XID + 6, 0) + read_reply(wire::REASON_END, "ZRV\n") });
        b.s.core.push_back(raw("")); // the read's reply went with the write's
        add("record-two-in-one", b.release());
    }

    // The link's own results.
    add("create-link-error",
        create_link(bare(xdr(wire::CreateLinkResp { wire::VXI11_NOT_ACCESSIBLE, 0, 0, 0 }))));
    add("create-link-short", create_link(bare(ok())));
    {
        Vxi11Script s = create_link(bare(link_results));
        s.core.push_back(bare(ok()));
        s.core.push_back(bare(u32(wire::VXI11_NOT_SUPPORTED))); // device_enable_srq
        s.core.push_back(bare(ok()));
        s.steps.push_back({ DoorOp::await, "", 0, 0, OWN_REQUEST, {} });
        s.core.push_back(bare(stb_reply(OWN_REQUEST)));
        s.core.push_back(bare(ok()));
        add("enable-srq-refused", s);
    }
    {
        Vxi11Script s = create_link(bare(link_results));
        s.core.push_back(bare(ok()));
        s.core.push_back(bare(ok()));
        s.core.push_back(bare(u32(wire::VXI11_IO_ERROR))); // device_clear
        add("clear-fails", s);
    }
    add("write-takes-less", opened().reply(bare(write_reply(2))).release());
    seeds.back().second.steps.push_back({ DoorOp::send, "*CLS", 0, 0, 0, {} });
    add("read-more-than-asked",
        opened().query("*IDN?", 4, { read_reply(wire::REASON_END, "ZRV,340\n") }).release());
    add("read-in-pieces",
        opened()
            .query("*IDN?", 64,
                   { read_reply(0, "ZR"), read_reply(0, "V,"), read_reply(wire::REASON_END, "3\n") })
            .release());
    {
        // Data past what one receive takes ahead goes straight to the
        // buffer; a verifier with a body moves it, so the reply is read
        // whole instead. Both with the data's padding cut by the count.
        std::string long_data(6001, 'd');
        for (std::size_t i = 0; i < long_data.size(); ++i)
            long_data[i] = static_cast<char>(i * 31);
        add("read-past-ahead",
            opened().query("CURVE?", 6001, { read_reply(wire::REASON_END, long_data) }).release());
        Builder b = opened();
        b.query("CURVE?", 6001, {});
        b.s.core.push_back(whole(accepted_with_verifier(12) + read_reply(wire::REASON_END, long_data)));
        add("read-past-ahead-verifier", b.release());
        Builder small = opened();
        small.query("*IDN?", 64, {});
        small.s.core.push_back(whole(accepted_with_verifier(4) + read_reply(wire::REASON_END, "ZRV,340\n")));
        add("read-verifier", small.release());
    }
    add("read-term-char", opened().query("*IDN?", 64, { read_reply(wire::REASON_CHR, "ZRV\n") }).release());
    add("read-nothing", opened().query("*IDN?", 64, { read_reply(0, "") }).release());
    add("read-error", opened().query("*IDN?", 64, { read_reply(0, "", wire::VXI11_IO_TIMEOUT) }).release());
    add("read-no-reason", opened().query("*IDN?", 64, { ok() }).release());
    add("readstb-wide", opened().await({ request() }).release());
    seeds.back().second.core[4] = bare(ok() + u32(0x1c0));
    add("block-more-follow", opened().block("abcd", ',', 1, false).release());
    add("block-short-data", opened().block("abc", '\n', 0, true, 4).release());
    add("local-refused", opened().local().release());
    seeds.back().second.core[4] = bare(u32(wire::VXI11_INVALID_LINK));

    // The interrupt channel's calls.
    const Chunk other_handle = bare(opaque("zrvlog-8"));
    add("interrupt-other-handle", opened().await({ other_handle }).release());
    add("interrupt-other-then-own", opened().await({ other_handle, request() }).release());
    add("interrupt-wrong-procedure",
        opened()
            .await({ { CHUNK_OWN_HANDLE, 0,
                       u32(1) + u32(0) + u32(2) + u32(wire::VXI11_INTR_PROGRAM) + u32(1) + u32(31) + u32(0) +
                           u32(0) + u32(0) + u32(0) },
                     request() })
            .release());
    add("interrupt-not-a-call", opened().await({ { 0, 0, "not a call" }, request() }).release());
    add("interrupt-bad-mark", opened().await({ raw(mark(false, 0) + mark(true, 0)) }).release());
    add("interrupt-none", opened().await({}).release());
    add("interrupt-handle-too-long",
        opened().await({ bare(opaque(std::string(41, 'h'))), request() }).release());
    add("interrupt-oversize", opened().await({ bare(std::string(1100, 'x')) }).release());
    add("interrupt-two-in-one", opened().await({ request() }).await({}).release());
    {
        // Both requests in the first await's chunk: the second is already
        // there when the second await begins.
        Vxi11Script &s = seeds.back().second;
        wire::XdrOut call;
        wire::put_call(call, { 9, wire::VXI11_INTR_PROGRAM, 1, wire::DEVICE_INTR_SRQ });
        wire::put_opaque(call, "zrvlog-7");
        s.steps[0].interrupts = { raw(record(call.bytes) + record(call.bytes)) };
    }
    add("release-refused", opened().release());
    seeds.back().second.core.back() = bare(u32(wire::VXI11_INVALID_LINK));
    return seeds;
}

} // namespace zfuzz
