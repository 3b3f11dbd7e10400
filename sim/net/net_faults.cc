// The scenario's network faults (net_drop, net_stall, net_error): every call
// of a core procedure is counted over the server's life, and a fault whose
// call number comes up (or that hits every call) takes the call over.
#include "server.h"
#include "wire/vxi11.h"

namespace sim::net
{

namespace
{

struct Procedure {
    const char *name;
    std::uint32_t number;
};

// The names the scenario gives the procedures (sim/instrument/scenario.cc checks them).
constexpr Procedure procedures[] = {
    { "create_link", wire::CREATE_LINK },
    { "device_write", wire::DEVICE_WRITE },
    { "device_read", wire::DEVICE_READ },
    { "device_readstb", wire::DEVICE_READSTB },
    { "device_trigger", wire::DEVICE_TRIGGER },
    { "device_clear", wire::DEVICE_CLEAR },
    { "device_remote", wire::DEVICE_REMOTE },
    { "device_local", wire::DEVICE_LOCAL },
    { "device_lock", wire::DEVICE_LOCK },
    { "device_unlock", wire::DEVICE_UNLOCK },
    { "device_enable_srq", wire::DEVICE_ENABLE_SRQ },
    { "device_docmd", wire::DEVICE_DOCMD },
    { "destroy_link", wire::DESTROY_LINK },
    { "create_intr_chan", wire::CREATE_INTR_CHAN },
    { "destroy_intr_chan", wire::DESTROY_INTR_CHAN },
};

std::uint32_t number_of(const std::string &name)
{
    for (const Procedure &p : procedures)
        if (name == p.name)
            return p.number;
    return 0;
}

} // namespace

bool is_core_procedure(std::uint32_t procedure)
{
    for (const Procedure &p : procedures)
        if (procedure == p.number)
            return true;
    return false;
}

const NetFault *net_fault(Server &s, std::uint32_t procedure)
{
    long nth = 0;
    {
        std::lock_guard lock(s.mutex);
        nth = ++s.calls[procedure];
    }
    for (const NetFault &f : s.scenario.net_faults)
        if (number_of(f.procedure) == procedure && (f.nth == 0 || f.nth == nth))
            return &f;
    return nullptr;
}

void put_error_result(wire::XdrOut &out, std::uint32_t procedure, std::int32_t error)
{
    switch (procedure) {
    case wire::CREATE_LINK: {
        wire::CreateLinkResp r;
        r.error = error;
        wire::put(out, r);
        return;
    }
    case wire::DEVICE_WRITE: {
        wire::WriteResp r;
        r.error = error;
        wire::put(out, r);
        return;
    }
    case wire::DEVICE_READ: {
        wire::ReadResp r;
        r.error = error;
        wire::put(out, r);
        return;
    }
    case wire::DEVICE_READSTB: {
        wire::ReadStbResp r;
        r.error = error;
        wire::put(out, r);
        return;
    }
    case wire::DEVICE_DOCMD:
        // Device_DocmdResp: the error and no data out.
        wire::put_i32(out, error);
        wire::put_opaque(out, {});
        return;
    default:
        wire::put_i32(out, error);
        return;
    }
}

} // namespace sim::net
