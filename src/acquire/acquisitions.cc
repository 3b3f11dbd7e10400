#include "acquire/acquire.h"

void run_acquisitions(LogRun &) {}
void acquire_curve(LogRun &, int, unsigned char *) {}
