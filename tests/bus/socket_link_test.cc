// The raw SCPI socket link through the door, against a scripted instrument
// on loopback: each message out with its line feed, replies framed by line
// feeds and blocks, a reply left unread skipped, and the end of an
// acquisition found by polling "*STB?".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bus/bus.h"
#include "support/run_harness.h"
#include "wire/socket.h"

namespace
{

// One message the instrument must be sent, and what it answers (nothing:
// "").
struct Step {
    std::string message;
    std::string reply;
};

// The instrument: accepts one connection, reads each message to its line
// feed, holds it to its step and answers; after the last step it closes.
class SocketLinkTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(wire::start_sockets(why)) << why;
        ASSERT_EQ(wire::listen_tcp(listener, "127.0.0.1", 0, why), wire::Io::ok) << why;
    }
    void TearDown() override
    {
        if (peer.joinable())
            peer.join();
        wire::close_socket(listener);
    }

    void serve(std::vector<Step> steps)
    {
        peer = std::thread([this, steps = std::move(steps)] {
            wire::Socket s;
            std::string why;
            if (wire::accept_tcp(listener, s, 5000, why) != wire::Io::ok)
                return;
            for (const Step &step : steps) {
                std::string line;
                char c = 0;
                std::size_t got = 0;
                while (wire::receive_all(s, &c, 1, got, 5000, why) == wire::Io::ok && c != '\n')
                    line += c;
                if (line != step.message)
                    break; // the link sees the connection closed
                if (!step.reply.empty())
                    wire::send_all(s, step.reply.data(), step.reply.size(), 5000, why);
            }
            wire::close_socket(s);
        });
    }

    std::string resource() const
    {
        return "TCPIP::127.0.0.1::" + std::to_string(wire::local_port(listener)) + "::SOCKET";
    }

    // Opens the bus on the loopback instrument and runs body on it.
    harness::Outcome run(const std::function<void(Bus &)> &body)
    {
        Resource r;
        EXPECT_EQ(parse_resource(resource(), r), "");
        return harness::run("", [&] {
            open_bus(bus, r);
            body(bus);
            release_and_end(bus, 0);
        });
    }

    wire::Socket listener;
    std::thread peer;
    Bus bus;
};

TEST_F(SocketLinkTest, AReplyLeftUnreadIsSkippedBeforeTheNext)
{
    serve({ { "ID?", "ID ZRV 540,CF:91.1CT,FV:v2.1\n" }, { "HEADER?", "1\n" } });
    std::string first, second;
    bool first_ended = true, second_ended = false;
    const harness::Outcome o = run([&](Bus &b) {
        char reply[64] = {};
        long n = query_or_abort(b, "ID?", "ID?", reply, 6, "ID?", &first_ended);
        first.assign(reply, static_cast<std::size_t>(n));
        n = query_or_abort(b, "HEADER?", "HEADER?", reply, sizeof reply, "HEADER?", &second_ended);
        second.assign(reply, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(first, "ID ZRV");
    EXPECT_FALSE(first_ended);
    EXPECT_EQ(second, "1\n");
    EXPECT_TRUE(second_ended);
}

TEST_F(SocketLinkTest, ABlockOfLineFeedsIsReadByItsLength)
{
    serve({ { "CURVE?", "#15\n\n\n\n\n\n" }, { "ID?", "ID X\n" } });
    unsigned char data[6] = {};
    BlockRead seen {};
    std::string id;
    const harness::Outcome o = run([&](Bus &b) {
        send_or_abort(b, "CURVE?", "Unable to Send CURVE?");
        seen = read_block(b, data, { 5, BlockPlace::last, "CURVE?", 1, 1, "WAVEFORM READ" });
        char reply[16] = {};
        id.assign(reply,
                  static_cast<std::size_t>(query_or_abort(b, "ID?", "ID?", reply, sizeof reply, "ID?")));
    });
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(seen.length, 5);
    EXPECT_EQ(seen.stored, 6);
    EXPECT_TRUE(seen.data_ended);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), 6), std::string(6, '\n'));
    EXPECT_EQ(id, "ID X\n");
}

TEST_F(SocketLinkTest, CompletionIsTheFirstStatusByteWithItsSummaryBit)
{
    // Nothing, message available, then the summary with the event bit (as
    // an instrument with headers on gives it); then another reason.
    serve({ { "*STB?", "0\n" }, { "*STB?", "16\n" }, { "*STB?", "*STB 96\n" }, { "*STB?", "64\n" } });
    Awaited own {}, other {};
    const harness::Outcome o = run([&](Bus &b) {
        own = await_completion(b, 0x60);
        other = await_completion(b, 0x60);
    });
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(own.how, Completion::own);
    EXPECT_EQ(own.status_byte, 0x60);
    EXPECT_EQ(other.how, Completion::other);
    EXPECT_EQ(other.status_byte, 0x40);
}

TEST_F(SocketLinkTest, AClosedConnectionEndsTheRunWithTheReport)
{
    serve({ { "ID?", "" } });
    const harness::Outcome o = run([&](Bus &b) {
        char reply[16];
        query_or_abort(b, "ID?", "ID?", reply, sizeof reply, "Unable to Read ID");
    });
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "receive Error: Unable to Read ID\nthe instrument closed the connection\n");
    EXPECT_NE(o.err.find(resource() + ": receive failed: the instrument closed the connection"),
              std::string::npos)
        << o.err;
}

} // namespace
