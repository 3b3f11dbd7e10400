#include "wire/portmap.h"

namespace wire
{

void put_mapping(XdrOut &out, const Mapping &m)
{
    put_u32(out, m.program);
    put_u32(out, m.version);
    put_u32(out, m.protocol);
    put_u32(out, m.port);
}

Mapping get_mapping(XdrIn &in)
{
    Mapping m;
    m.program = get_u32(in);
    m.version = get_u32(in);
    m.protocol = get_u32(in);
    m.port = get_u32(in);
    return in.ok ? m : Mapping {};
}

void put_mapping_list(XdrOut &out, const std::vector<Mapping> &list)
{
    for (const Mapping &m : list) {
        put_bool(out, true);
        put_mapping(out, m);
    }
    put_bool(out, false);
}

std::vector<Mapping> get_mapping_list(XdrIn &in, std::size_t most)
{
    std::vector<Mapping> list;
    while (get_bool(in)) {
        if (list.size() == most) {
            in.ok = false;
            in.left = 0;
            return {};
        }
        list.push_back(get_mapping(in));
    }
    if (!in.ok)
        return {};
    return list;
}

} // namespace wire
