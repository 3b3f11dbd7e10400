#include "logfile/logfile.h"

void query_scale_values(LogRun &) {}
void write_ascii_files(LogRun &) {}
