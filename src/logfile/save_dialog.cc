#include "logfile/logfile.h"

void offer_save(LogRun &) {}
void capture_preambles(LogRun &) {}
