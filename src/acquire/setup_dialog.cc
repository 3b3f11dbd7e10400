#include "acquire/acquire.h"

void run_setup_dialog(LogRun &) {}
