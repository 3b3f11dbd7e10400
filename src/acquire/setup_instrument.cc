#include "acquire/acquire.h"

void setup_instrument(LogRun &) {}
