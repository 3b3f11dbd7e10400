#include "base/families.h"

#include <cstring>
#include <iterator>

namespace
{

// In the order the markers are tried: "ZRV 3" wins over the others. The
// generic family, without markers, comes last. The columns are the fields
// of Family, in order.
// clang-format off
constexpr Family families[] = {
    //                                   source 8 is                one-byte y  digits after the point: x,
    // code          markers             four channels  x origin    adds yzero  x (long record), y (1 byte, 2)
    {FAMILY_3,       {"ZRV 3", nullptr}, false, XOrigin::pt_off,    true,       3, 5, 3, 6},
    {FAMILY_2,       {"ZRV 2", "ZRV 8"}, false, XOrigin::xzero,     false,      3, 3, 2, 6},
    {FAMILY_GENERIC, {nullptr, nullptr}, true,  XOrigin::pt_off,    true,       3, 5, 3, 6},
};
// clang-format on

constexpr const Family &generic = families[std::size(families) - 1];

} // namespace

const Family &identify_family(const char *id_text)
{
    for (const Family &family : families)
        for (const char *marker : family.markers)
            if (marker && std::strstr(id_text, marker))
                return family;
    return generic;
}

const Family &family_of(const LogRun &run)
{
    for (const Family &family : families)
        if (family.code == run.family)
            return family;
    return generic;
}
