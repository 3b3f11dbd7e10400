// Starting one helper thread of the block writers, per platform.
#pragma once

// Starts body(part) on a thread of its own that runs until the process
// ends; false when no thread can be started. The thread takes no signals:
// they stay with the threads that wait for them.
bool start_helper_thread(void (*body)(int), int part);
