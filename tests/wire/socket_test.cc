// Sockets over loopback: time-outs told apart from a peer's close, exact
// receives across several sends, and failures that must come at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "wire/socket.h"
#include "wire_test_util.h"

namespace
{

using namespace wire;
using wire_test::Loopback;

class Sockets : public Loopback
{
  protected:
    Io send_text(Socket &s, const std::string &text)
    {
        std::string why;
        return send_all(s, text.data(), text.size(), 5000, why);
    }
    // Receives count bytes into text; got how many came.
    Io receive(Socket &s, std::string &text, std::size_t count, int timeout_ms, std::size_t &got)
    {
        std::string why;
        text.assign(count, '\0');
        Io io = receive_all(s, text.data(), count, got, timeout_ms, why);
        text.resize(got);
        return io;
    }
};

TEST_F(Sockets, BothEndsKnowTheLoopbackAddresses)
{
    EXPECT_EQ(local_ipv4(near), 0x7f000001u);
    EXPECT_EQ(peer_ipv4(near), 0x7f000001u);
    EXPECT_EQ(peer_ipv4(far), 0x7f000001u);
    EXPECT_EQ(local_port(far), port);
    EXPECT_EQ(ipv4_text(local_ipv4(near)), "127.0.0.1");
}

TEST_F(Sockets, ReceiveAllTakesExactlyCountBytesAcrossSeveralSends)
{
    std::thread peer([&] {
        for (const char *piece : { "ab", "cdefg", "h", "ijkl" }) {
            send_text(far, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::string text;
    std::size_t got = 0;
    EXPECT_EQ(receive(near, text, 10, 10000, got), Io::ok);
    EXPECT_EQ(text, "abcdefghij");
    EXPECT_EQ(receive(near, text, 2, 10000, got), Io::ok);
    EXPECT_EQ(text, "kl");
    peer.join();
}

TEST_F(Sockets, ASilentPeerTimesOutAndAClosingOneIsClosed)
{
    std::string text;
    std::size_t got = 99;
    std::string why;
    EXPECT_EQ(wait_readable(near, 50, why), Io::timed_out);
    EXPECT_EQ(receive(near, text, 4, 50, got), Io::timed_out);
    EXPECT_EQ(got, 0u);

    ASSERT_EQ(send_text(far, "xyz"), Io::ok);
    EXPECT_EQ(receive(near, text, 4, 50, got), Io::timed_out);
    EXPECT_EQ(got, 3u) << "what came before the time-out is told";

    ASSERT_EQ(send_text(far, "w"), Io::ok);
    close_socket(far);
    EXPECT_EQ(wait_readable(near, 5000, why), Io::ok);
    EXPECT_EQ(receive(near, text, 4, 5000, got), Io::closed);
    EXPECT_EQ(text, "w");
}

// Each receive waits as long as its own time-out says, whatever the one
// before it waited; a peer that sends a byte now and then cannot stretch a
// whole receive past its deadline.
TEST_F(Sockets, EveryReceiveKeepsToItsOwnTimeOut)
{
    using Clock = std::chrono::steady_clock;
    const auto ms_since = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    std::string text;
    std::size_t got = 0;
    ASSERT_EQ(send_text(far, "a"), Io::ok);
    EXPECT_EQ(receive(near, text, 1, 5000, got), Io::ok);
    auto start = Clock::now();
    EXPECT_EQ(receive(near, text, 1, 100, got), Io::timed_out);
    EXPECT_GE(ms_since(start), 90);
    EXPECT_LT(ms_since(start), 1000) << "the earlier receive's 5 s were kept";

    start = Clock::now();
    EXPECT_EQ(receive(near, text, 1, 0, got), Io::timed_out);
    EXPECT_LT(ms_since(start), 50);
    ASSERT_EQ(send_text(far, "b"), Io::ok);
    std::string why;
    ASSERT_EQ(wait_readable(near, 5000, why), Io::ok);
    EXPECT_EQ(receive(near, text, 1, 0, got), Io::ok) << "what is there already needs no time";

    std::thread peer([&] {
        for (int i = 0; i < 20; ++i) {
            send_text(far, "c");
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    start = Clock::now();
    EXPECT_EQ(receive(near, text, 100, 200, got), Io::timed_out);
    EXPECT_LT(ms_since(start), 400);
    EXPECT_GT(got, 0u);
    peer.join();
}

TEST_F(Sockets, SendingToAClosedPeerIsClosedNotASignal)
{
    close_socket(far);
    // The first sends may still be taken by the system; a reset follows.
    const std::string block(64 * 1024, 'b');
    Io io = Io::ok;
    for (int i = 0; i < 1000 && io == Io::ok; ++i)
        io = send_text(near, block);
    EXPECT_EQ(io, Io::closed);
}

TEST_F(Sockets, SendAllWaitsForASlowReaderToTakeALargeBlock)
{
    std::string block(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31 / 7);
    std::string text;
    std::size_t got = 0;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        receive(far, text, block.size(), 30000, got);
    });
    std::string why;
    EXPECT_EQ(send_all(near, block.data(), block.size(), 30000, why), Io::ok) << why;
    reader.join();
    EXPECT_TRUE(text == block);
}

TEST_F(Sockets, ShutDownWakesAReceiveBlockedInAnotherThread)
{
    Io io = Io::ok;
    std::thread blocked([&] {
        std::string text;
        std::size_t got = 0;
        io = receive(near, text, 1, 30000, got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shut_down(near);
    blocked.join();
    EXPECT_EQ(io, Io::closed);
}

TEST_F(Sockets, ShutDownWakesAnAcceptBlockedInAnotherThread)
{
    Io io = Io::ok;
    Socket other;
    std::thread blocked([&] {
        std::string why;
        io = accept_tcp(listener, other, 30000, why);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shut_down(listener);
    blocked.join();
    EXPECT_EQ(io, Io::closed);
    EXPECT_FALSE(is_open(other));
}

TEST_F(Sockets, AcceptWithNoCallerTimesOut)
{
    Socket other;
    std::string why;
    EXPECT_EQ(accept_tcp(listener, other, 50, why), Io::timed_out);
    EXPECT_FALSE(is_open(other));
}

TEST(SocketFailures, ConnectToAClosedPortFailsRatherThanTimesOut)
{
    std::string why;
    ASSERT_TRUE(start_sockets(why)) << why;
    Socket probe;
    ASSERT_EQ(listen_tcp(probe, "127.0.0.1", 0, why), Io::ok) << why;
    std::uint16_t port = local_port(probe);
    close_socket(probe);
    Socket s;
    EXPECT_EQ(connect_tcp(s, "127.0.0.1", port, 20000, why), Io::failed);
    EXPECT_FALSE(is_open(s));
    EXPECT_FALSE(why.empty());
}

TEST(SocketFailures, ListenOnWhatIsNotAnAddressFails)
{
    std::string why;
    ASSERT_TRUE(start_sockets(why)) << why;
    Socket s;
    for (const char *address : { "300.1.2.3", "localhost:80", "not an address" }) {
        EXPECT_EQ(listen_tcp(s, address, 0, why), Io::failed) << address;
        EXPECT_FALSE(is_open(s));
    }
}

} // namespace
