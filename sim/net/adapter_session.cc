// One client's session with zrvsim's GPIB adapter: the bytes from the host
// taken apart into lines (ESC makes the next byte data; an unescaped CR or
// LF ends a line), a line starting with an unescaped "++" as the adapter's
// command, any other as a message for the instrument at the address set,
// and the adapter's answers and the instrument's replies sent back, with
// the scenario's adapter faults.
#include <cstdlib>

#include "adapter.h"
#include "callset.h"

namespace sim::net
{

namespace
{

constexpr char ESC = 0x1b;
constexpr const char *VERSION_LINE = "zrvsim GPIB adapter version 1.0";

// Bytes to the host; the scenario's lost byte, if it falls among them, is
// not sent.
bool to_host(AdapterSession &a, std::string bytes)
{
    Server &s = *a.server;
    if (s.scenario.adapter_lose_byte > 0) {
        std::lock_guard lock(s.mutex);
        const long first = s.adapter.bytes_sent + 1;
        s.adapter.bytes_sent += static_cast<long>(bytes.size());
        const long lost = s.scenario.adapter_lose_byte;
        if (lost >= first && lost <= s.adapter.bytes_sent)
            bytes.erase(static_cast<std::size_t>(lost - first), 1);
    }
    return bytes.empty() || a.send(bytes);
}

bool answer(AdapterSession &a, const std::string &text) { return to_host(a, text + "\r\n"); }

// A whole decimal number from low to high.
bool number_in(const std::string &text, long low, long high, long &value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// A device descriptor at the address, with the adapter's read time-out.
int open_device(AdapterSession &a, int pad, int sad)
{
    std::lock_guard lock(a.server->descriptors);
    return sim::ibdev(0, pad, sad, timeout_code(static_cast<std::uint32_t>(a.read_tmo_ms)), 1, 0);
}

void close_device(AdapterSession &a, int ud)
{
    if (ud < 0)
        return;
    std::lock_guard lock(a.server->descriptors);
    sim::ibonl(ud, 0);
}

void readdress(AdapterSession &a, int pad, int sad)
{
    close_device(a, a.ud);
    a.pad = pad;
    a.sad = sad;
    a.ud = open_device(a, pad, sad);
}

std::string address_text(int pad, int sad)
{
    return std::to_string(pad) + (sad ? " " + std::to_string(sad) : "");
}

// ++read: the instrument's reply, until EOI (or the character), each piece
// sent on as it comes; nothing at all when the read times out at once.
bool read_reply(AdapterSession &a, int until_char)
{
    Server &s = *a.server;
    {
        std::lock_guard lock(s.mutex);
        if (++s.adapter.reads == s.scenario.adapter_stall_read)
            return true; // the stalled read: nothing read, nothing sent
    }
    if (a.ud < 0)
        return true;
    sim::ibtmo(a.ud, timeout_code(static_cast<std::uint32_t>(a.read_tmo_ms)));
    sim::ibeos(a.ud, until_char >= 0 ? sim::REOS | sim::BIN | until_char : 0);
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const int status = sim::ibrd(a.ud, buffer.data(), static_cast<long>(buffer.size()));
        const long got =
            std::max(0L, std::min(sim::thread_status().ibcntl, static_cast<long>(buffer.size())));
        std::string piece = buffer.substr(0, static_cast<std::size_t>(got));
        const bool end = (status & sim::END) != 0;
        if (end && a.eot_enable)
            piece += static_cast<char>(a.eot_char);
        if (!to_host(a, piece))
            return false;
        if (end || (status & sim::ERR) || got == 0)
            return true;
    }
}

// A setting's command: with a value, sets it (low to high); without, answers it.
bool setting(AdapterSession &a, const std::vector<std::string> &words, long low, long high, int &value)
{
    if (words.size() == 1)
        return answer(a, std::to_string(value));
    long v = 0;
    if (number_in(words[1], low, high, v))
        value = static_cast<int>(v);
    return true;
}

bool flag(AdapterSession &a, const std::vector<std::string> &words, bool &value)
{
    int v = value ? 1 : 0;
    const bool ok = setting(a, words, 0, 1, v);
    value = v != 0;
    return ok;
}

bool command(AdapterSession &a, const std::string &line)
{
    std::vector<std::string> words;
    std::size_t at = 2;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        const std::size_t end = line.find(' ', start);
        words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    if (words.empty())
        return true;
    const std::string &name = words[0];
    const Scenario &scenario = a.server->scenario;
    long v = 0, w = 0;
    if (name == "ver") {
        long nth = 0;
        {
            std::lock_guard lock(a.server->mutex);
            nth = ++a.server->adapter.versions;
        }
        const long silent = scenario.adapter_no_ver;
        return silent == 0 || silent == nth || answer(a, VERSION_LINE);
    }
    if (name == "addr") {
        if (words.size() == 1)
            return answer(a, address_text(a.pad, a.sad));
        if (number_in(words[1], 0, 30, v) && (words.size() == 2 || number_in(words[2], 96, 126, w)))
            readdress(a, static_cast<int>(v), static_cast<int>(w));
        return true;
    }
    if (name == "read") {
        int until = -1;
        if (words.size() > 1 && words[1] != "eoi" && number_in(words[1], 0, 255, v))
            until = static_cast<int>(v);
        return read_reply(a, until);
    }
    if (name == "srq") {
        short asserted = 0;
        sim::TestSRQ(0, &asserted);
        return answer(a, asserted ? "1" : "0");
    }
    if (name == "spoll") {
        int ud = a.ud;
        if (words.size() > 1) {
            if (!number_in(words[1], 0, 30, v) || (words.size() > 2 && !number_in(words[2], 96, 126, w)))
                return true;
            ud = open_device(a, static_cast<int>(v), static_cast<int>(w));
        }
        char byte = 0;
        const int status = ud < 0 ? sim::ERR : sim::ibrsp(ud, &byte);
        if (ud != a.ud)
            close_device(a, ud);
        // Nobody at the address: the adapter's poll times out and says nothing.
        return (status & sim::ERR) || answer(a, std::to_string(static_cast<unsigned char>(byte)));
    }
    if (name == "clr" || name == "loc" || name == "trg") {
        if (a.ud >= 0)
            name == "clr" ? sim::ibclr(a.ud) : name == "loc" ? sim::ibloc(a.ud) : sim::ibtrg(a.ud);
        return true;
    }
    if (name == "mode")
        return setting(a, words, 0, 1, a.mode);
    if (name == "auto")
        return flag(a, words, a.auto_read);
    if (name == "eoi")
        return flag(a, words, a.eoi);
    if (name == "eos")
        return setting(a, words, 0, 3, a.eos);
    if (name == "eot_enable")
        return flag(a, words, a.eot_enable);
    if (name == "eot_char")
        return setting(a, words, 0, 255, a.eot_char);
    if (name == "read_tmo_ms")
        return setting(a, words, 1, 3000, a.read_tmo_ms);
    if (name == "ifc" || name == "llo" || name == "savecfg" || name == "rst")
        return true;
    if (name == "help")
        return answer(a, "++addr ++auto ++clr ++eoi ++eos ++eot_char ++eot_enable ++help ++ifc ++llo ++loc "
                         "++mode ++read ++read_tmo_ms ++rst ++savecfg ++spoll ++srq ++trg ++ver");
    return answer(a, "Unrecognized command");
}

// A message for the instrument: what ++eos adds, EOI with its last byte
// as ++eoi says, then the reply read back under ++auto 1.
bool message(AdapterSession &a, std::string data)
{
    static const char *const added[] = { "\r\n", "\r", "\n", "" };
    data += added[a.eos];
    if (a.ud >= 0) {
        sim::ibeot(a.ud, a.eoi ? 1 : 0);
        sim::ibwrt(a.ud, data.data(), static_cast<long>(data.size()));
    }
    return !a.auto_read || read_reply(a, -1);
}

bool line_done(AdapterSession &a, std::size_t first_escape)
{
    std::string line;
    line.swap(a.line);
    if (line.empty())
        return true;
    if (line.size() >= 2 && line[0] == '+' && line[1] == '+' && first_escape >= 2)
        return command(a, line);
    return message(a, line);
}

} // namespace

void start_session(Server &s, AdapterSession &a, std::function<bool(const std::string &)> send)
{
    a.server = &s;
    a.send = std::move(send);
    readdress(a, s.scenario.address, 0);
}

bool session_input(AdapterSession &a, const char *data, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const char c = data[i];
        if (a.escaped) {
            a.escaped = false;
            if (a.first_escape == std::string::npos)
                a.first_escape = a.line.size();
            a.line += c;
        } else if (c == ESC) {
            a.escaped = true;
        } else if (c == '\r' || c == '\n') {
            const std::size_t first = a.first_escape;
            a.first_escape = std::string::npos;
            if (!line_done(a, first))
                return false;
        } else {
            a.line += c;
        }
    }
    return true;
}

void end_session(AdapterSession &a)
{
    close_device(a, a.ud);
    a.ud = -1;
}

} // namespace sim::net
