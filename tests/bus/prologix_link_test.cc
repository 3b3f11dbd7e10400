// The GPIB adapter link against a scripted adapter on loopback TCP: the
// sequence at open, replies read whole to their end and no further, stale
// bytes never passing for a reply, the escaping, the polled service request.
#include <gtest/gtest.h>

#include <chrono>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus.h"
#include "support/run_harness.h"
#include "wire/socket.h"

namespace
{

// An adapter that answers each command line with what its script gives
// ("" for nothing) and keeps every line and every byte it got.
class ScriptedAdapter
{
  public:
    std::function<std::string(const std::string &line)> answer;

    ScriptedAdapter()
    {
        std::string why;
        wire::start_sockets(why);
        wire::listen_tcp(listener_, "127.0.0.1", 0, why);
        port = wire::local_port(listener_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedAdapter()
    {
        wire::shut_down(client_);
        wire::close_socket(listener_);
        thread_.join();
        wire::close_socket(client_);
    }
    // The lines so far, once at least `at_least` have come (or 5 s passed):
    // a command the link does not wait an answer to may still be on its way.
    std::vector<std::string> lines(std::size_t at_least = 0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (lines_.size() >= at_least || std::chrono::steady_clock::now() > until)
                    return lines_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The bytes so far, once they hold `awaited` (or 5 s passed), for the
    // same reason.
    std::string bytes(const std::string &awaited = "")
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (bytes_.find(awaited) != std::string::npos || std::chrono::steady_clock::now() > until)
                    return bytes_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::uint16_t port = 0;

  private:
    void serve()
    {
        std::string why;
        if (wire::accept_tcp(listener_, client_, 5000, why) != wire::Io::ok)
            return;
        std::string line;
        bool escaped = false;
        char buffer[4096];
        for (;;) {
            std::size_t got = 0;
            if (wire::receive_some(client_, buffer, sizeof buffer, got, 5000, why) != wire::Io::ok)
                return;
            for (std::size_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                {
                    std::lock_guard lock(mutex_);
                    bytes_ += c;
                }
                if (escaped) {
                    line += c;
                    escaped = false;
                } else if (c == '\x1b') {
                    escaped = true;
                } else if (c == '\n') {
                    {
                        std::lock_guard lock(mutex_);
                        lines_.push_back(line);
                    }
                    const std::string reply = answer ? answer(line) : "";
                    line.clear();
                    if (!reply.empty() &&
                        wire::send_all(client_, reply.data(), reply.size(), 5000, why) != wire::Io::ok)
                        return;
                } else {
                    line += c;
                }
            }
        }
    }
    wire::Socket listener_;
    wire::Socket client_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string bytes_;
};

class AdapterLinkTest : public testing::Test
{
  protected:
    // Opens the link to the scripted adapter: the answers to the opening
    // commands, then each ++read eoi gives the next of replies.
    void open(std::deque<std::string> replies)
    {
        replies_ = std::move(replies);
        adapter.answer = [this](const std::string &line) -> std::string {
            if (line == "++ver")
                return "scripted GPIB adapter version 1\r\n";
            if (line == "++addr")
                return "1\r\n";
            if (line == "++read eoi" && !replies_.empty()) {
                std::string r = replies_.front();
                replies_.pop_front();
                return r;
            }
            if (line == "++srq" && !srq_.empty()) {
                std::string r = srq_.front();
                srq_.pop_front();
                return r;
            }
            if (line == "++spoll 1")
                return "80\r\n";
            return "";
        };
        Resource r;
        ASSERT_EQ(parse_resource("PRLGX-TCPIP::127.0.0.1::" + std::to_string(adapter.port) + "::1::INSTR", r),
                  "");
        const harness::Outcome o = harness::run("", [&] { open_bus(bus, r); });
        ASSERT_FALSE(o.ended) << o.out << o.err;
    }
    // The lines after the opening ones.
    std::vector<std::string> later_lines(std::size_t at_least = 0)
    {
        std::vector<std::string> all = adapter.lines(10 + at_least);
        return std::vector<std::string>(all.begin() + std::min<std::size_t>(all.size(), 10), all.end());
    }
    void TearDown() override
    {
        if (bus.link)
            harness::run("", [&] { release_and_end(bus, 0); });
    }

    ScriptedAdapter adapter;
    Bus bus;
    std::deque<std::string> replies_;
    std::deque<std::string> srq_;
};

TEST_F(AdapterLinkTest, OpensWithTheAdaptersSequence)
{
    open({});
    const std::vector<std::string> expected = { "++ver",   "++mode 1",       "++auto 0", "++eoi 1",
                                                "++eos 3", "++eot_enable 0", "++addr 1", "++read_tmo_ms 3000",
                                                "++addr",  "++clr" };
    EXPECT_EQ(adapter.lines(expected.size()), expected);
}

TEST_F(AdapterLinkTest, RepliesEndAtTheirEndAndStaleBytesNeverPass)
{
    // The first reply has bytes after its end; the block's data a line feed;
    // the third is read only in part.
    open({ "ID X\nstale\n", "#15a\nb\rc\n", "LONG REPLY\n", "NEXT\n" });
    char reply[64] = {};
    bool ended = false;
    harness::Outcome o = harness::run("", [&] {
        EXPECT_EQ(query_or_abort(bus, "ID?", "w", reply, sizeof reply, "r", &ended), 5);
        EXPECT_EQ(std::string(reply, 5), "ID X\n");
        EXPECT_TRUE(ended);
        EXPECT_EQ(query_or_abort(bus, "CURVE?", "w", reply, sizeof reply, "r", &ended), 9);
        EXPECT_EQ(std::string(reply, 9), "#15a\nb\rc\n");
        EXPECT_TRUE(ended);
        EXPECT_EQ(query_or_abort(bus, "LONG?", "w", reply, 4, "r", &ended), 4);
        EXPECT_FALSE(ended);
        EXPECT_EQ(query_or_abort(bus, "NEXT?", "w", reply, sizeof reply, "r", &ended), 5);
        EXPECT_EQ(std::string(reply, 5), "NEXT\n");
    });
    EXPECT_FALSE(o.ended) << o.out << o.err;
    const std::vector<std::string> expected = { "ID?",   "++read eoi", "CURVE?", "++read eoi",
                                                "LONG?", "++read eoi", "NEXT?",  "++read eoi" };
    EXPECT_EQ(later_lines(expected.size()), expected);
}

TEST_F(AdapterLinkTest, DataBytesTheAdapterWouldTakeGoEscaped)
{
    open({});
    harness::run("", [&] { send_or_abort(bus, "A+B\r\x1b\n", "w"); });
    const std::string escaped = "++clr\nA\x1b+B\x1b\r\x1b\x1b\x1b\n\n";
    EXPECT_NE(adapter.bytes(escaped).find(escaped), std::string::npos);
}

TEST_F(AdapterLinkTest, CompletionIsThePolledSrqLineThenTheStatusByte)
{
    srq_ = { "0\r\n", "0\r\n", "1\r\n" };
    open({});
    Awaited a {};
    harness::Outcome o = harness::run("", [&] { a = await_completion(bus, 80); });
    EXPECT_FALSE(o.ended) << o.out << o.err;
    EXPECT_EQ(a.how, Completion::own);
    EXPECT_EQ(a.status_byte, 80);
    const std::vector<std::string> expected = { "++srq", "++srq", "++srq", "++spoll 1" };
    EXPECT_EQ(later_lines(expected.size()), expected);
}

TEST_F(AdapterLinkTest, AnAnswerThatIsNoSrqStateEndsTheRun)
{
    srq_ = { "ID X\r\n" };
    open({});
    harness::Outcome o = harness::run("", [&] { await_completion(bus, 80); });
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("++srq Error\nthe adapter answers ++srq with \"ID X\"\n"), std::string::npos)
        << o.out;
}

TEST_F(AdapterLinkTest, LocalIsLoc)
{
    open({});
    harness::run("", [&] { go_to_local(bus); });
    EXPECT_EQ(later_lines(1), std::vector<std::string> { "++loc" });
}

} // namespace
