#include "numtext/helper_thread.h"

#include <system_error>
#include <thread>

bool start_helper_thread(void (*body)(int), int part)
{
    // Console control events come on a thread of their own here.
    try {
        std::thread(body, part).detach();
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}
