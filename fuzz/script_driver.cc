#include "script_driver.h"

#include "bus/gpib.h"

namespace zfuzz
{

namespace
{

struct State {
    const Script *script = nullptr;
    long budget = 0;
    WritePolicy refuse;
    BufferWatch watch;
    DriverLog log;
    stand_in::CallCounts counts;
    std::size_t reply = 0;  // the message being read
    std::size_t offset = 0; // bytes of it already read
    bool started = false;   // a read has begun the current message
    std::size_t poll = 0, wait = 0;
    // Which read the next ibrd is: 0 none, 1 the "ID?" reply, 2+c channel c's preamble.
    int awaited = 0;
    bool preamble_goes_on = false; // the last preamble read stopped short of the reply's end
    int preamble_queries = 0;      // preamble queries written so far
    stand_in::Status status;
};

State state;

// Counts the call; over the budget, it has failed as a time-out already.
// Else gives the failure scripted for it, if any.
std::optional<stand_in::Scripted> begin(Op op, bool &over_budget)
{
    ++state.log.calls_after_offline;
    over_budget = ++state.log.calls > state.budget;
    if (over_budget) {
        state.log.budget_exceeded = true;
        stand_in::timed_out(state.status);
        return std::nullopt;
    }
    return stand_in::failure_due(state.script->failures, op, stand_in::count_call(state.counts, op));
}

// The calls that only succeed: a scripted result or success.
int simple(Op op)
{
    bool over;
    const auto failure = begin(op, over);
    return over ? state.status.sta : stand_in::simple_call(state.status, failure);
}

int fake_ibfind(const char *name)
{
    bool over;
    const auto failure = begin(IBFIND, over);
    return over ? -1 : stand_in::find_board(state.status, name, 0, failure);
}

int fake_ibdev(int, int, int, int, int, int)
{
    bool over;
    const auto failure = begin(IBDEV, over);
    return over ? -1 : stand_in::open_device(state.status, 1, failure);
}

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
    const auto failure = begin(IBWRT, over);
    if (over)
        return state.status.sta;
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
    if (failure)
        return stand_in::scripted(state.status, *failure);
    // A refused write is one the instrument never took: a time-out.
    if (state.refuse && state.refuse(text))
        return stand_in::timed_out(state.status);
    return stand_in::completed(state.status, count);
}

// Notes what a read after the "ID?" or a preamble query delivered.
void note_read(int awaited, int status, const void *buf, std::size_t n)
{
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
}

int fake_ibrd(int, void *buf, long count)
{
    bool over;
    const auto failure = begin(IBRD, over);
    const int awaited = state.awaited;
    state.awaited = 0;
    if (state.watch)
        state.watch(buf, count, false);
    if (over)
        return state.status.sta;
    const std::vector<std::string> &replies = state.script->replies;
    // A message read to its end gives way to the next.
    if (state.started && state.offset >= replies[state.reply].size()) {
        ++state.reply;
        state.offset = 0;
        state.started = false;
    }
    std::optional<std::string_view> unread;
    if (state.reply < replies.size())
        unread = std::string_view(replies[state.reply]).substr(state.offset);
    const std::size_t n = stand_in::read_reply(state.status, unread, buf, count, failure);
    if (unread) {
        state.offset += n;
        state.started = true;
    }
    note_read(awaited, state.status.sta, buf, n);
    return state.status.sta;
}

int fake_ibwait(int, int)
{
    bool over;
    const auto failure = begin(IBWAIT, over);
    if (over)
        return state.status.sta;
    if (failure)
        return stand_in::scripted(state.status, *failure);
    const auto &waits = state.script->waits;
    return stand_in::waited(state.status,
                            state.wait < waits.size() ? waits[state.wait++] : stand_in::SERVICE_REQUESTED);
}

int fake_ibrsp(int, char *spr)
{
    bool over;
    const auto failure = begin(IBRSP, over);
    if (over)
        return state.status.sta;
    if (failure)
        return stand_in::scripted(state.status, *failure);
    const auto &polls = state.script->polls;
    return stand_in::polled(state.status, spr,
                            state.poll < polls.size() ? polls[state.poll++] : stand_in::REQUEST_BYTE);
}

const gpib::Driver calls {
    fake_ibfind, fake_ibdev, fake_ibclr, fake_ibsre, fake_ibwrt, fake_ibrd, fake_ibwait, fake_ibrsp,
    fake_ibloc,  fake_ibonl, nullptr,    nullptr,    nullptr,    nullptr,   nullptr,
};

} // namespace

void install_script(const Script &script, long call_budget, WritePolicy refuse, BufferWatch watch)
{
    state = State {};
    state.script = &script;
    state.budget = call_budget;
    state.refuse = std::move(refuse);
    state.watch = std::move(watch);
    stand_in::install(calls, state.status);
}

void uninstall_script()
{
    stand_in::uninstall();
    state = State {};
}

const DriverLog &driver_log() { return state.log; }

} // namespace zfuzz
