#include "script_driver.h"

#include <cstring>

#include "bus/gpib.h"

namespace zfuzz
{

namespace
{

constexpr int CMPL = gpib::CMPL;
constexpr int FAILED = gpib::ERR | gpib::TIMO | CMPL;

struct State {
    const Script *script = nullptr;
    long budget = 0;
    WritePolicy refuse;
    BufferWatch watch;
    DriverLog log;
    uint32_t op_calls[OP_COUNT] = {};
    std::size_t reply = 0;  // the message being read
    std::size_t offset = 0; // bytes of it already read
    bool started = false;   // a read has begun the current message
    std::size_t poll = 0, wait = 0;
    // Which read the next ibrd is: 0 none, 1 the "ID?" reply, 2+c channel c's preamble.
    int awaited = 0;
    bool preamble_goes_on = false; // the last preamble read stopped short of the reply's end
    int preamble_queries = 0;      // preamble queries written so far
    int sta = 0, err = 0;
    long cnt = 0;
};

State state;

int set(int status, int error, long count)
{
    state.sta = status;
    state.err = error;
    state.cnt = count;
    return status;
}

// Counts the call; returns the failure scripted for it, or null.
const Failure *begin(Op op, bool &over_budget)
{
    ++state.log.calls_after_offline;
    over_budget = ++state.log.calls > state.budget;
    if (over_budget) {
        state.log.budget_exceeded = true;
        set(FAILED, gpib::EABO, 0);
        return nullptr;
    }
    const uint32_t n = ++state.op_calls[op];
    for (const Failure &f : state.script->failures)
        if (f.op == op && (f.nth == 0 || f.nth == n))
            return &f;
    return nullptr;
}

// Counts the call; true when it is answered already (over the budget, or a
// scripted result), with its status in status.
bool answered(Op op, int &status)
{
    bool over;
    const Failure *f = begin(op, over);
    if (over)
        status = FAILED;
    else if (f)
        status = set(f->status, f->error, f->count);
    return over || f;
}

// The simple calls: a scripted result or success.
int simple(Op op)
{
    int status;
    return answered(op, status) ? status : set(CMPL, 0, 0);
}

int fake_ibfind(const char *name)
{
    const int status = simple(IBFIND);
    return (status & gpib::ERR) || std::strcmp(name, "GPIB0") != 0 ? -1 : 0;
}

int fake_ibdev(int, int, int, int, int, int) { return simple(IBDEV) & gpib::ERR ? -1 : 1; }

int fake_ibclr(int) { return simple(IBCLR); }
int fake_ibsre(int, int) { return simple(IBSRE); }
int fake_ibloc(int) { return simple(IBLOC); }
int fake_ibonl(int ud, int)
{
    const int status = simple(IBONL);
    state.log.offline.push_back(ud);
    state.log.calls_after_offline = 0;
    return status;
}

// Marks the next read when the text is the "ID?" query or a preamble query.
void note_query(std::string_view q)
{
    // The preamble queries come one per channel position, in order; each
    // names its source.
    constexpr std::string_view head = "DATA:SOURCE ";
    constexpr std::string_view tail = ";:HEADER ON;VERBOSE ON;WFMPRE?";
    state.awaited = 0;
    state.preamble_goes_on = false;
    if (q == "ID?") {
        state.awaited = 1;
    } else if (q.size() > head.size() + tail.size() && q.starts_with(head) && q.ends_with(tail) &&
               state.preamble_queries < 4) {
        state.log.preamble_query[state.preamble_queries] = std::string(q);
        state.awaited = 2 + state.preamble_queries++;
    }
}

int fake_ibwrt(int, const void *buf, long count)
{
    bool over;
    const Failure *f = begin(IBWRT, over);
    if (over)
        return FAILED;
    // A new command drops the unread rest of a message already begun.
    if (state.started) {
        ++state.reply;
        state.offset = 0;
        state.started = false;
    }
    if (state.watch)
        state.watch(buf, count, true);
    const std::string_view text(static_cast<const char *>(buf),
                                static_cast<std::size_t>(count < 0 ? 0 : count));
    note_query(text);
    if (f)
        return set(f->status, f->error, f->count);
    if (state.refuse && state.refuse(text))
        return set(FAILED, gpib::EABO, 0);
    return set(CMPL, 0, count);
}

int fake_ibrd(int, void *buf, long count)
{
    bool over;
    const Failure *f = begin(IBRD, over);
    const int awaited = state.awaited;
    state.awaited = 0;
    if (state.watch)
        state.watch(buf, count, false);
    if (over)
        return FAILED;
    // A message read to its end gives way to the next.
    if (state.started && state.offset >= state.script->replies[state.reply].size()) {
        ++state.reply;
        state.offset = 0;
        state.started = false;
    }
    std::size_t n = 0;
    int status;
    if (state.reply >= state.script->replies.size()) {
        status = f ? set(f->status, f->error, 0) : set(FAILED, gpib::EABO, 0);
    } else {
        const std::string &message = state.script->replies[state.reply];
        n = message.size() - state.offset;
        if (count < 0)
            count = 0;
        if (n > static_cast<std::size_t>(count))
            n = static_cast<std::size_t>(count);
        if (f && f->count >= 0 && n > static_cast<std::size_t>(f->count))
            n = static_cast<std::size_t>(f->count);
        std::memcpy(buf, message.data() + state.offset, n);
        state.offset += n;
        state.started = true;
        const bool end = state.offset >= message.size();
        if (f)
            status = set(f->status, f->error, static_cast<long>(n));
        else
            status = set(CMPL | (end ? gpib::END : 0), 0, static_cast<long>(n));
    }
    if (awaited == 1 && !state.log.id_read) {
        state.log.id_read = true;
        state.log.id_status = status;
        state.log.id_reply.assign(static_cast<const char *>(buf), n);
    } else if (awaited >= 2) {
        const int c = awaited - 2;
        if (!state.preamble_goes_on)
            state.log.preamble_reply[c].clear();
        state.log.preamble_read[c] = true;
        state.log.preamble_status[c] = status;
        state.log.preamble_reply[c].append(static_cast<const char *>(buf), n);
        // The program reads a preamble to its end: the next read goes on
        // with the same reply.
        state.preamble_goes_on = !(status & (gpib::ERR | gpib::END));
        if (state.preamble_goes_on)
            state.awaited = awaited;
    }
    return status;
}

int fake_ibwait(int, int)
{
    int status;
    if (answered(IBWAIT, status))
        return status;
    const auto &waits = state.script->waits;
    return set(state.wait < waits.size() ? waits[state.wait++] : gpib::RQS | CMPL, 0, 0);
}

int fake_ibrsp(int, char *spr)
{
    int status;
    if (answered(IBRSP, status))
        return status;
    const auto &polls = state.script->polls;
    *spr = static_cast<char>(state.poll < polls.size() ? polls[state.poll++] : 0x60);
    return set(CMPL, 0, 1);
}

int fake_ibsta() { return state.sta; }
int fake_iberr() { return state.err; }
long fake_ibcntl() { return state.cnt; }

const gpib::Driver table {
    fake_ibfind, fake_ibdev, fake_ibclr, fake_ibsre, fake_ibwrt,  fake_ibrd, fake_ibwait, fake_ibrsp,
    fake_ibloc,  fake_ibonl, fake_ibsta, fake_iberr, fake_ibcntl, nullptr,   nullptr,
};

} // namespace

void install_script(const Script &script, long call_budget, WritePolicy refuse, BufferWatch watch)
{
    state = State {};
    state.script = &script;
    state.budget = call_budget;
    state.refuse = std::move(refuse);
    state.watch = std::move(watch);
    gpib::install_driver(&table);
}

void uninstall_script()
{
    gpib::install_driver(nullptr);
    state = State {};
}

const DriverLog &driver_log() { return state.log; }

} // namespace zfuzz
