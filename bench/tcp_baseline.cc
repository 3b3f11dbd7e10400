// The limit a network link is measured against: the same bytes moved over
// plain loopback TCP by the simplest code that can move them, a server that
// answers from memory in a child process and a client that reads each answer
// whole into its buffer. Two shapes:
//   tcp_baseline exchanges CURVES REQUEST:ANSWER[,REQUEST:ANSWER...]
//       per curve, each exchange in turn: the client sends REQUEST bytes and
//       reads the ANSWER bytes the server sends back for them;
//   tcp_baseline stream BYTES
//       the server sends BYTES in one go, the client reads them all.
// With --server-cpu N first, the server side runs on CPU N only (the caller
// pins the client with taskset), so both ends sit where the link's do.
// Prints the seconds the client's loop took (connect excluded, as a
// program's timed loop excludes its opening), to be set against a run of the
// real link in the same round. Both ends set TCP_NODELAY, as the link does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Exchange {
    std::size_t request = 0, answer = 0;
};

[[noreturn]] void die(const char *what)
{
    std::perror(what);
    std::exit(1);
}

void no_delay(int fd)
{
    int one = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        die("setsockopt");
}

void send_all(int fd, const char *p, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0)
            die("send");
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
}

void receive_all(int fd, char *p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            die("recv");
        p += got;
        n -= static_cast<std::size_t>(got);
    }
}

bool parse_exchanges(const char *text, std::vector<Exchange> &out)
{
    const char *p = text;
    while (*p) {
        char *end = nullptr;
        Exchange e;
        e.request = std::strtoul(p, &end, 10);
        if (end == p || *end != ':')
            return false;
        p = end + 1;
        e.answer = std::strtoul(p, &end, 10);
        if (end == p || (*end != ',' && *end != '\0') || e.request == 0)
            return false;
        out.push_back(e);
        p = *end == ',' ? end + 1 : end;
    }
    return !out.empty();
}

// One buffer a side serves every message: made before the timed loop.
std::size_t largest(const std::vector<Exchange> &pattern, std::size_t stream_bytes)
{
    std::size_t most = stream_bytes;
    for (const Exchange &e : pattern)
        most = std::max({ most, e.request, e.answer });
    return most;
}

// The child's side: one connection, answers from a buffer made before it.
void serve(int listener, long curves, const std::vector<Exchange> &pattern, std::size_t stream_bytes)
{
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0)
        die("accept");
    no_delay(fd);
    std::vector<char> buffer(largest(pattern, stream_bytes), 'x');
    if (stream_bytes > 0) {
        send_all(fd, buffer.data(), stream_bytes);
    } else {
        for (long c = 0; c < curves; ++c)
            for (const Exchange &e : pattern) {
                receive_all(fd, buffer.data(), e.request);
                send_all(fd, buffer.data(), e.answer);
            }
    }
    // The client closes first: its last read is done before this end goes.
    char byte;
    (void)!recv(fd, &byte, 1, 0);
    close(fd);
}

// The server side on one CPU, where the link's instrument is pinned too:
// where the two ends sit decides a small exchange's round trip.
void pin_to(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        die("sched_setaffinity");
}

} // namespace

int main(int argc, char **argv)
{
    int server_cpu = -1;
    if (argc > 2 && std::strcmp(argv[1], "--server-cpu") == 0) {
        server_cpu = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    long curves = 0;
    std::vector<Exchange> pattern;
    std::size_t stream_bytes = 0;
    if (argc == 4 && std::strcmp(argv[1], "exchanges") == 0) {
        curves = std::atol(argv[2]);
        if (curves <= 0 || !parse_exchanges(argv[3], pattern)) {
            std::fputs("tcp_baseline: exchanges CURVES REQUEST:ANSWER[,...]\n", stderr);
            return 2;
        }
    } else if (argc == 3 && std::strcmp(argv[1], "stream") == 0) {
        stream_bytes = std::strtoul(argv[2], nullptr, 10);
        if (stream_bytes == 0) {
            std::fputs("tcp_baseline: stream BYTES\n", stderr);
            return 2;
        }
    } else {
        std::fputs(
            "usage: tcp_baseline [--server-cpu N] exchanges CURVES REQUEST:ANSWER[,...] | stream BYTES\n",
            stderr);
        return 2;
    }

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        die("socket");
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&at), &length) != 0)
        die("listen");
    const pid_t child = fork();
    if (child < 0)
        die("fork");
    if (child == 0) {
        if (server_cpu >= 0)
            pin_to(server_cpu);
        serve(listener, curves, pattern, stream_bytes);
        _exit(0);
    }
    close(listener);

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        die("socket");
    if (connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0)
        die("connect");
    no_delay(fd);
    std::vector<char> buffer(largest(pattern, stream_bytes), 'r');

    const auto start = std::chrono::steady_clock::now();
    if (stream_bytes > 0) {
        receive_all(fd, buffer.data(), stream_bytes);
    } else {
        for (long c = 0; c < curves; ++c)
            for (const Exchange &e : pattern) {
                send_all(fd, buffer.data(), e.request);
                receive_all(fd, buffer.data(), e.answer);
            }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    close(fd);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fputs("tcp_baseline: the server side failed\n", stderr);
        return 1;
    }
    std::printf("%.9f\n", took.count());
    return 0;
}
