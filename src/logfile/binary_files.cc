#include "logfile/logfile.h"

void write_binary_files(LogRun &) {}
