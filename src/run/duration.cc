#include "run/duration.h"

#include <cmath>
#include <cstddef>

namespace
{

struct Unit {
    const char *name;
    double ms;
};

constexpr Unit UNITS[] = { { "ms", 1.0 }, { "s", 1000.0 }, { "min", 60000.0 }, { "h", 3600000.0 } };

} // namespace

int64_t duration_ms(const std::string &text)
{
    std::size_t at = 0;
    double value = 0;
    bool digits = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        digits = true;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        double scale = 0.1;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value += (text[at++] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    if (!digits || value > 1e12)
        return 0;
    const std::string unit = text.substr(at);
    for (const Unit &u : UNITS) {
        if (unit != u.name)
            continue;
        const double ms = std::round(value * u.ms);
        return ms >= 1 && ms <= static_cast<double>(MOST_DURATION_MS) ? static_cast<int64_t>(ms) : 0;
    }
    return 0;
}
