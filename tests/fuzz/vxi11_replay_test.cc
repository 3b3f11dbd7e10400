// Every input of the VXI-11 fuzz corpus and every kept finding, run again as
// the fuzz target runs it: the decoders and a whole exchange against the
// loopback instrument, no invariant may break. And the seeds reach the ends
// their names promise, so the fuzzer starts from every path of the client.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "replay_inputs.h"
#include "vxi11_run.h"
#include "vxi11_seeds.h"

namespace fs = std::filesystem;

namespace
{

using replay::read_all;

std::vector<std::string> inputs() { return replay::inputs({ "vxi11_corpus", "vxi11_regressions" }); }

class Vxi11Replay : public testing::TestWithParam<std::string>
{
};

TEST_P(Vxi11Replay, KeepsEveryInvariant)
{
    const std::string bytes = read_all(fs::path(FUZZ_DIR) / GetParam());
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    EXPECT_EQ(zfuzz::describe(zfuzz::check_decoders(data, bytes.size())), "");
    zfuzz::Vxi11Harness harness;
    const zfuzz::Vxi11Outcome o = harness.run_input(data, bytes.size());
    EXPECT_TRUE(o.violations.empty()) << zfuzz::describe(o.violations) << "--- standard output:\n"
                                      << o.out << "--- standard error:\n"
                                      << o.err;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Vxi11Replay, testing::ValuesIn(inputs()), replay::test_name);

// The checked-in seeds are what the generator makes now (run
// build-fuzz/zrvfuzz_vxi11_corpus fuzz/vxi11_corpus after changing
// vxi11_seeds.cc).
TEST(Vxi11SeedCorpus, HoldsEverySeedOfTheGenerator)
{
    for (const auto &[name, script] : zfuzz::vxi11_seed_corpus())
        EXPECT_EQ(read_all(fs::path(FUZZ_DIR) / "vxi11_corpus" / name), zfuzz::encode_vxi11(script)) << name;
}

TEST(Vxi11Input, EncodeAndDecodeAgree)
{
    zfuzz::Vxi11Script s;
    s.mapper = { { zfuzz::CHUNK_RAW, 0, std::string("\x80\0\0\x04port", 8) } };
    s.core = { { zfuzz::CHUNK_BARE, 3, "results" }, { 0, 300, std::string(200, 'r') } };
    s.steps = { { zfuzz::DoorOp::query, "*IDN?", 60000, 0, 0, {} },
                { zfuzz::DoorOp::block, "", 1000, 2, 0, {} },
                { zfuzz::DoorOp::await, "", 0, 0, 0xc1, { { zfuzz::CHUNK_OWN_HANDLE, 0, "call" } } },
                { zfuzz::DoorOp::send, "DATA:STOP", 0, 0, 0, {} },
                { zfuzz::DoorOp::local, "", 0, 0, 0, {} } };
    const std::string bytes = zfuzz::encode_vxi11(s);
    const zfuzz::Vxi11Script d =
        zfuzz::decode_vxi11(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    ASSERT_EQ(d.mapper.size(), 1u);
    EXPECT_EQ(d.mapper[0].flags, zfuzz::CHUNK_RAW);
    EXPECT_EQ(d.mapper[0].bytes, s.mapper[0].bytes);
    ASSERT_EQ(d.core.size(), 2u);
    EXPECT_EQ(d.core[0].fragment, 3u);
    EXPECT_EQ(d.core[1].fragment, 300u);
    EXPECT_EQ(d.core[1].bytes, s.core[1].bytes);
    ASSERT_EQ(d.steps.size(), 5u);
    EXPECT_EQ(d.steps[0].op, zfuzz::DoorOp::query);
    EXPECT_EQ(d.steps[0].text, "*IDN?");
    EXPECT_EQ(d.steps[0].count, 60000u);
    EXPECT_EQ(d.steps[1].count, 1000u);
    EXPECT_EQ(d.steps[1].place, 2);
    EXPECT_EQ(d.steps[2].own_request, 0xc1);
    ASSERT_EQ(d.steps[2].interrupts.size(), 1u);
    EXPECT_EQ(d.steps[2].interrupts[0].bytes, "call");
    EXPECT_EQ(d.steps[3].text, "DATA:STOP");
    EXPECT_EQ(d.steps[4].op, zfuzz::DoorOp::local);
    EXPECT_EQ(zfuzz::encode_vxi11(d), bytes);
}

struct SeedEnd {
    const char *name;
    int status;        // 0: released after every step
    std::size_t steps; // door operations that returned
    const char *said;  // a text on standard error, "" for none looked for
};

const SeedEnd seed_ends[] = {
    { "exchange-interrupt", 0, 4, "" },
    { "exchange-polling", 0, 4, "no interrupt channel (create_intr_chan: channel not established)" },
    { "exchange-two-awaits", 0, 2, "" },
    { "exchange-polling-two-awaits", 0, 2, "" },
    { "open-only", 0, 0, "" },
    { "send-only", 0, 1, "" },
    { "query-empty-buffer", 0, 1, "" },
    { "query-long-in-pieces", 0, 1, "" },
    { "mapper-silent", 1, 0, "portmapper failed: the portmapper's answer failed: the instrument closed" },
    { "mapper-port-zero", 1, 0, "no VXI-11 instrument is registered with the portmapper" },
    { "mapper-port-wide", 1, 0, "no VXI-11 instrument is registered with the portmapper" },
    { "mapper-port-refused", 1, 0, "connect failed: the core channel on port " },
    { "mapper-no-port", 1, 0, "portmapper failed: the portmapper's answer is too short for a port" },
    { "mapper-denied-auth", 1, 0, "authentication refused" },
    { "mapper-program-unavailable", 1, 0, "program unavailable" },
    { "mapper-fragments", 1, 0, "create_link failed: the instrument closed the connection" },
    { "mapper-raw-huge-length", 1, 0, "a reply longer than any this link accepts" },
    { "mapper-raw-zero-fragment", 1, 0, "a reply whose record marks do not frame it" },
    { "mapper-raw-cut-short", 1, 0,
      "portmapper failed: the portmapper's answer failed: the instrument closed" },
    { "mapper-raw-other-port", 1, 0,
      "portmapper failed: the portmapper's answer failed: the instrument closed" },
    { "reply-bad-xid", 1, 0, "create_link failed: the RPC call failed: malformed reply" },
    { "reply-is-a-call", 1, 0, "create_link failed: the RPC call failed: malformed reply" },
    { "reply-rpc-mismatch", 1, 0, "create_link failed: the RPC call failed: RPC version unsupported" },
    { "reply-program-mismatch", 1, 0,
      "create_link failed: the RPC call failed: program version unsupported" },
    { "reply-garbage-arguments", 1, 0, "create_link failed: the RPC call failed: arguments not understood" },
    { "reply-accept-stat-unknown", 1, 0, "create_link failed: the RPC call failed: malformed reply" },
    { "reply-verifier-400", 1, 0, "device_clear failed" },
    { "reply-verifier-401", 1, 0, "create_link failed: the RPC call failed: malformed reply" },
    { "reply-empty", 1, 0, "create_link failed: the RPC call failed: malformed reply" },
    { "record-many-fragments", 1, 0, "create_link failed: a reply whose record marks do not frame it" },
    { "record-small-fragments", 0, 1, "" },
    { "record-zero-fragment", 1, 0, "create_link failed: a reply whose record marks do not frame it" },
    { "record-cut-short", 1, 0, "create_link failed: the instrument closed the connection" },
    { "record-huge-length", 1, 0, "create_link failed: a reply longer than any this link accepts" },
    { "record-length-within-bound", 1, 0, "create_link failed: the instrument closed the connection" },
    { "record-two-in-one", 0, 1, "" },
    { "create-link-error", 1, 0, "create_link failed: device not accessible (VXI-11 error 3)" },
    { "create-link-short", 1, 0, "create_link failed: a reply too short for a link" },
    { "enable-srq-refused", 0, 1, "no interrupt channel (device_enable_srq: operation not supported)" },
    { "clear-fails", 1, 0, "device_clear failed: I/O error (VXI-11 error 17)" },
    { "write-takes-less", 1, 0, "device_write failed: the instrument took 2 of 4 bytes" },
    { "read-more-than-asked", 1, 0,
      "device_read failed: a reply that is not a read's, or more data than asked for" },
    { "read-in-pieces", 0, 1, "" },
    { "read-past-ahead", 0, 1, "" },
    { "read-past-ahead-verifier", 0, 1, "" },
    { "read-verifier", 0, 1, "" },
    { "read-term-char", 0, 1, "" },
    { "read-nothing", 0, 1, "" },
    { "read-error", 1, 0, "device_read failed: I/O timeout (VXI-11 error 15)" },
    { "read-no-reason", 1, 0, "device_read failed: a reply that is not a read's" },
    { "readstb-wide", 0, 1, "" },
    { "block-more-follow", 0, 1, "" },
    { "block-short-data", 1, 0, "CURVE? reply is not a 4-byte block" },
    { "local-refused", 0, 1, "" },
    { "interrupt-other-handle", 1, 0,
      "interrupt channel failed: the instrument closed its interrupt channel" },
    { "interrupt-other-then-own", 0, 1, "" },
    { "interrupt-wrong-procedure", 0, 1, "" },
    { "interrupt-not-a-call", 0, 1, "" },
    { "interrupt-bad-mark", 1, 0, "interrupt channel failed: a request that is not one" },
    { "interrupt-none", 1, 0, "interrupt channel failed: the instrument closed its interrupt channel" },
    { "interrupt-handle-too-long", 0, 1, "" },
    { "interrupt-oversize", 1, 0, "interrupt channel failed: a request that is not one" },
    { "interrupt-two-in-one", 0, 2, "" },
    { "release-refused", 0, 0, "" },
};

TEST(Vxi11SeedCorpus, EachSeedReachesTheEndOfItsCase)
{
    const auto seeds = zfuzz::vxi11_seed_corpus();
    EXPECT_EQ(seeds.size(), std::size(seed_ends));
    zfuzz::Vxi11Harness harness;
    for (const SeedEnd &want : seed_ends) {
        SCOPED_TRACE(want.name);
        const auto seed =
            std::find_if(seeds.begin(), seeds.end(), [&](const auto &s) { return s.first == want.name; });
        ASSERT_NE(seed, seeds.end());
        const zfuzz::Vxi11Outcome o = harness.run(seed->second);
        EXPECT_EQ(o.status, want.status) << o.err;
        EXPECT_EQ(o.steps_done, want.steps) << o.err;
        EXPECT_NE(o.err.find(want.said), std::string::npos) << o.err;
        EXPECT_TRUE(o.violations.empty()) << zfuzz::describe(o.violations);
    }
}

// What the whole exchanges delivered to their callers.
TEST(Vxi11SeedCorpus, ExchangesDeliverWhatTheInstrumentSent)
{
    const auto seeds = zfuzz::vxi11_seed_corpus();
    zfuzz::Vxi11Harness harness;
    auto run = [&](const char *name) {
        const auto seed =
            std::find_if(seeds.begin(), seeds.end(), [&](const auto &s) { return s.first == name; });
        return seed == seeds.end() ? zfuzz::Vxi11Outcome {} : harness.run(seed->second);
    };
    for (const char *name : { "exchange-interrupt", "exchange-polling" }) {
        SCOPED_TRACE(name);
        const zfuzz::Vxi11Outcome o = run(name);
        EXPECT_EQ(o.queried, std::vector<std::string> { "ZRV,340\n" });
        ASSERT_EQ(o.awaited.size(), 1u);
        EXPECT_EQ(o.awaited[0].how, Completion::own);
        EXPECT_EQ(o.awaited[0].status_byte, 0x50);
    }
    EXPECT_EQ(run("read-in-pieces").queried, std::vector<std::string> { "ZRV,3\n" });
    EXPECT_EQ(run("record-two-in-one").queried, std::vector<std::string> { "ZRV\n" });
    // Four calls to open, three writes and a read, two to release.
    EXPECT_EQ(run("query-long-in-pieces").core_calls, 10);
    const zfuzz::Vxi11Outcome wide = run("readstb-wide");
    ASSERT_EQ(wide.awaited.size(), 1u);
    EXPECT_EQ(wide.awaited[0].how, Completion::other);
    EXPECT_EQ(wide.awaited[0].status_byte, -64);
    EXPECT_EQ(run("interrupt-two-in-one").awaited.size(), 2u);
    // A read's data straight into the buffer, or after a verifier that
    // moved it: the same bytes either way.
    std::string long_data(6001, 'd');
    for (std::size_t i = 0; i < long_data.size(); ++i)
        long_data[i] = static_cast<char>(i * 31);
    EXPECT_EQ(run("read-past-ahead").queried, std::vector<std::string> { long_data });
    EXPECT_EQ(run("read-past-ahead-verifier").queried, std::vector<std::string> { long_data });
    EXPECT_EQ(run("read-verifier").queried, std::vector<std::string> { "ZRV,340\n" });
}

} // namespace
