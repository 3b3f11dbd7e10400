#include "numtext/helper_thread.h"

#include <algorithm>
#include <system_error>
#include <utility>

bool start_helper_thread(std::thread &thread, std::function<void()> body)
{
    // Console control events come on a thread of their own here.
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

int usable_cores() { return static_cast<int>(std::max(1U, std::thread::hardware_concurrency())); }
