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
// CSVs one after another with an empty line between). With merge, one CSV
// per acquisition instead (hlv<a>.csv beside its files), a column per
// curve. Returns the exit status: 1 when any file failed, the others still
// converted. force: existing files of a waveform file's name may be
// replaced (never a saved waveform file; see open_output).
int convert_files(const std::vector<std::string> &files, const std::string &output, bool merge = false,
                  bool force = false);

// Where `zrvview --csv --merge` puts the table of the files of one folder
// and acquisition: FOLDER/hlv<a>.csv.
std::string merged_name_for(const std::string &folder, int acquisition);

// Every file that can be read into one picture (several for a stack too
// high for one, their names printed). Returns the exit status.
int plot_files(const std::vector<std::string> &files, const std::string &output, const PlotOptions &options,
               bool force = false);

// Every file that can be read into one HDF5 file. Returns the exit status.
int write_run_hdf5(const std::vector<std::string> &files, const std::string &output, bool force = false);

// The measurements of every curve on standard output, as a table or CSV.
// Returns the exit status.
int measure_files(const std::vector<std::string> &files, bool csv);

} // namespace view
