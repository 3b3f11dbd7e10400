#include "support/fake_driver.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "bus/gpib.h"

namespace fake
{

namespace
{

Driver *current = nullptr;
std::map<std::string, int> call_numbers;

// Counts the call and applies a scripted failure when one is due.
bool scripted_failure(const std::string &op, Call &call)
{
    int n = ++call_numbers[op];
    for (const Failure &f : current->failures) {
        if (f.op == op && (f.nth == 0 || f.nth == n)) {
            current->sta = f.status;
            current->err = f.error;
            current->cnt = f.count;
            call.status = f.status;
            return true;
        }
    }
    return false;
}

int finish(Call call, int status, long count)
{
    current->sta = status;
    current->cnt = count;
    call.status = status;
    current->calls.push_back(std::move(call));
    return status;
}

int record_failure(Call call)
{
    current->calls.push_back(std::move(call));
    return current->sta;
}

int fake_ibfind(const char *name)
{
    Call call { "ibfind", 0, 0, name, 0 };
    if (scripted_failure("ibfind", call)) {
        record_failure(call);
        return -1;
    }
    if (std::strcmp(name, "GPIB0") != 0) {
        current->err = 7;
        finish(call, gpib::ERR, 0);
        return -1;
    }
    finish(call, gpib::CMPL, 0);
    return current->board;
}

int fake_ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    Call call { "ibdev", board_index, pad,
                std::to_string(sad) + "," + std::to_string(tmo) + "," + std::to_string(eot) + "," +
                    std::to_string(eos),
                0 };
    if (scripted_failure("ibdev", call)) {
        record_failure(call);
        return -1;
    }
    finish(call, gpib::CMPL, 0);
    return current->device;
}

int simple(const char *op, int ud, long value)
{
    Call call { op, ud, value, "", 0 };
    if (scripted_failure(op, call))
        return record_failure(call);
    return finish(call, gpib::CMPL, 0);
}

int fake_ibclr(int ud) { return simple("ibclr", ud, 0); }
int fake_ibsre(int ud, int v) { return simple("ibsre", ud, v); }
int fake_ibloc(int ud) { return simple("ibloc", ud, 0); }
int fake_ibonl(int ud, int v) { return simple("ibonl", ud, v); }

int fake_ibwrt(int ud, const void *buf, long count)
{
    std::string text(static_cast<const char *>(buf), static_cast<std::size_t>(count));
    Call call { "ibwrt", ud, count, text, 0 };
    if (scripted_failure("ibwrt", call))
        return record_failure(call);
    if (current->respond)
        current->pending += current->respond(text);
    return finish(call, gpib::CMPL, count);
}

int fake_ibrd(int ud, void *buf, long count)
{
    Call call { "ibrd", ud, count, "", 0 };
    if (scripted_failure("ibrd", call))
        return record_failure(call);
    if (current->pending.empty()) {
        current->err = gpib::EABO;
        return finish(call, gpib::ERR | gpib::TIMO | gpib::CMPL, 0);
    }
    std::size_t n = std::min(current->pending.size(), static_cast<std::size_t>(std::max(count, 0L)));
    std::memcpy(buf, current->pending.data(), n);
    call.data.assign(current->pending, 0, n);
    current->pending.erase(0, n);
    int status = gpib::CMPL | (current->pending.empty() ? gpib::END : 0);
    return finish(call, status, static_cast<long>(n));
}

int fake_ibwait(int ud, int mask)
{
    Call call { "ibwait", ud, mask, "", 0 };
    if (scripted_failure("ibwait", call))
        return record_failure(call);
    return finish(call, current->wait_status, 0);
}

int fake_ibrsp(int ud, char *spr)
{
    Call call { "ibrsp", ud, 0, "", 0 };
    if (scripted_failure("ibrsp", call))
        return record_failure(call);
    *spr = current->poll_byte;
    call.data.assign(1, current->poll_byte);
    return finish(call, gpib::CMPL, 1);
}

int fake_ibsta() { return current->sta; }
int fake_iberr() { return current->err; }
long fake_ibcntl() { return current->cnt; }

const gpib::Driver table {
    fake_ibfind, fake_ibdev, fake_ibclr, fake_ibsre, fake_ibwrt,  fake_ibrd, fake_ibwait, fake_ibrsp,
    fake_ibloc,  fake_ibonl, fake_ibsta, fake_iberr, fake_ibcntl, nullptr,   nullptr,
};

} // namespace

std::vector<Call> Driver::of(const std::string &op) const
{
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::vector<std::string> Driver::written() const
{
    std::vector<std::string> out;
    for (const Call &c : calls)
        if (c.op == "ibwrt")
            out.push_back(c.data);
    return out;
}

std::vector<std::string> Driver::ops() const
{
    std::vector<std::string> out;
    for (const Call &c : calls)
        out.push_back(c.op);
    return out;
}

void install(Driver &driver)
{
    current = &driver;
    call_numbers.clear();
    gpib::install_driver(&table);
}

void uninstall()
{
    gpib::install_driver(nullptr);
    current = nullptr;
    call_numbers.clear();
}

} // namespace fake
