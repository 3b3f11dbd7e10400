#include "acquire/acquire.h"

void identify_instrument(LogRun &) {}
