// Starting one thread of the writers (a block helper, a file worker), per
// platform.
#pragma once

#include <functional>
#include <thread>

// Starts body on a thread of its own, into thread (its owner joins it);
// false when no thread can be started. The thread takes no signals: they
// stay with the threads that wait for them.
bool start_helper_thread(std::thread &thread, std::function<void()> body);

// The cores this process may run on (at least 1): one cheap look at each
// start of the writers' threads, not the machine's count read from a file.
int usable_cores();
