#include "logfile/file_names.h"

#include <cstdio>

void format_file_name(char (&name)[FILE_NAME_BYTES], const LogRun &run, bool ascii, int acquisition_number,
                      int channel_number)
{
    std::snprintf(name, sizeof name, ascii ? "%.64shlv%d-%d.dat" : "%.64shlv%d-%d-.isf", run.given.prefix,
                  acquisition_number, channel_number);
}

void index_file_name(const LogRun &run, char (&name)[FILE_NAME_BYTES])
{
    std::snprintf(name, sizeof name, "%.64shlv-index.csv", run.given.prefix);
}
