// What the command does with its files, apart from parsing its arguments:
// each problem is one line on standard error naming the file.
#pragma once

#include <string>
#include <vector>

#include "plot.h"

namespace view
{

// "zrvview: FILE: what is wrong" (or "zrvview: what is wrong").
void complain(const std::string &file, const std::string &what);

// Each file to FILE.csv, or to output when given ("-": standard output, the
// CSVs one after another with an empty line between). Returns the exit
// status: 1 when any file failed, the others still converted.
int convert_files(const std::vector<std::string> &files, const std::string &output);

// Every file that can be read into one picture (several for a stack too
// high for one, their names printed). Returns the exit status.
int plot_files(const std::vector<std::string> &files, const std::string &output, const PlotOptions &options);

} // namespace view
