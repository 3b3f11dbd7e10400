// What the conversions (convert.cc, merge.cc, run_hdf5.cc) share.
#pragma once

#include <string>
#include <vector>

#include "csv.h"
#include "output.h"
#include "waveform.h"

namespace view
{

// Flushes standard output: false (said) when it fails.
bool flush_stdout();

// Every waveform of the files that can be read; the others named on
// standard error (status set to 1).
std::vector<Waveform> load_all(const std::vector<std::string> &files, int &status);

// One table to the output: standard output ("-"), or a file of its own.
bool write_table(const std::vector<const Waveform *> &columns, const std::string &name, const Inputs &inputs,
                 CsvTexts &texts, Writer &writer, bool &first_on_stdout, const Waveform *next = nullptr);

// The points in time of a curve, told in a message.
std::string time_axis_text(const Waveform &w);

// convert_files with merge.
int convert_merged(const std::vector<std::string> &files, const std::string &output, bool force);

} // namespace view
