#include "support/fake_driver.h"

#include <cstring>

#include "bus/gpib.h"

namespace fake
{

namespace
{

using stand_in::Op;

FakeDriver *current = nullptr;
stand_in::CallCounts call_counts;

// Counts the call; the failure scripted for it, if one is due.
std::optional<stand_in::Scripted> failure_for(Op op)
{
    return stand_in::failure_due(current->failures, stand_in::op_name(op),
                                 stand_in::count_call(call_counts, op));
}

// Records the call with the status it returned.
int record(Call call)
{
    call.status = current->sta;
    current->calls.push_back(std::move(call));
    return current->sta;
}

int fake_ibfind(const char *name)
{
    const int ud = stand_in::find_board(*current, name, current->board, failure_for(stand_in::IBFIND));
    record({ "ibfind", 0, 0, name, 0 });
    return ud;
}

int fake_ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    const int ud = stand_in::open_device(*current, current->device, failure_for(stand_in::IBDEV));
    record({ "ibdev", board_index, pad,
             std::to_string(sad) + "," + std::to_string(tmo) + "," + std::to_string(eot) + "," +
                 std::to_string(eos),
             0 });
    return ud;
}

int simple(Op op, int ud, long value)
{
    stand_in::simple_call(*current, failure_for(op));
    return record({ stand_in::op_name(op), ud, value, "", 0 });
}

int fake_ibclr(int ud) { return simple(stand_in::IBCLR, ud, 0); }
int fake_ibsre(int ud, int v) { return simple(stand_in::IBSRE, ud, v); }
int fake_ibloc(int ud) { return simple(stand_in::IBLOC, ud, 0); }
int fake_ibonl(int ud, int v) { return simple(stand_in::IBONL, ud, v); }

int fake_ibwrt(int ud, const void *buf, long count)
{
    std::string text(static_cast<const char *>(buf), static_cast<std::size_t>(count));
    if (const auto failure = failure_for(stand_in::IBWRT)) {
        stand_in::scripted(*current, *failure);
    } else {
        if (current->respond)
            current->pending += current->respond(text);
        stand_in::completed(*current, count);
    }
    return record({ "ibwrt", ud, count, text, 0 });
}

int fake_ibrd(int ud, void *buf, long count)
{
    const auto failure = failure_for(stand_in::IBRD);
    std::optional<std::string_view> unread;
    if (!current->pending.empty())
        unread = current->pending;
    const std::size_t n = stand_in::read_reply(*current, unread, buf, count, failure);
    std::string taken = current->pending.substr(0, n);
    current->pending.erase(0, n);
    return record({ "ibrd", ud, count, std::move(taken), 0 });
}

int fake_ibwait(int ud, int mask)
{
    if (const auto failure = failure_for(stand_in::IBWAIT))
        stand_in::scripted(*current, *failure);
    else
        stand_in::waited(*current, current->wait_status);
    return record({ "ibwait", ud, mask, "", 0 });
}

int fake_ibrsp(int ud, char *spr)
{
    Call call { "ibrsp", ud, 0, "", 0 };
    if (const auto failure = failure_for(stand_in::IBRSP)) {
        stand_in::scripted(*current, *failure);
    } else {
        stand_in::polled(*current, spr, static_cast<unsigned char>(current->poll_byte));
        call.data.assign(1, current->poll_byte);
    }
    return record(std::move(call));
}

const gpib::Driver calls {
    fake_ibfind, fake_ibdev, fake_ibclr, fake_ibsre, fake_ibwrt, fake_ibrd, fake_ibwait, fake_ibrsp,
    fake_ibloc,  fake_ibonl, nullptr,    nullptr,    nullptr,    nullptr,   nullptr,
};

} // namespace

std::vector<Call> FakeDriver::of(const std::string &op) const
{
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::vector<std::string> FakeDriver::written() const
{
    std::vector<std::string> out;
    for (const Call &c : calls)
        if (c.op == "ibwrt")
            out.push_back(c.data);
    return out;
}

std::vector<std::string> FakeDriver::ops() const
{
    std::vector<std::string> out;
    for (const Call &c : calls)
        out.push_back(c.op);
    return out;
}

void install(FakeDriver &driver)
{
    current = &driver;
    call_counts = {};
    stand_in::install(calls, driver);
}

void uninstall()
{
    stand_in::uninstall();
    current = nullptr;
    call_counts = {};
}

} // namespace fake
