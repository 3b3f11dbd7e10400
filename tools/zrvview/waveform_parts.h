// The two readers behind parse_waveform, each given the whole file.
#pragma once

#include "preamble.h"
#include "waveform.h"

namespace view
{

// Where the binary file's ";:CURVE #" starts: in the first line, outside
// quoted strings. npos when the bytes are no binary waveform file.
std::size_t find_curve_header(std::string_view bytes);

bool parse_binary(std::string_view bytes, std::size_t curve_header, Waveform &wave, std::string &error);

// Returns false with error empty when the bytes are no ASCII waveform file
// at all (so the caller can say neither kind fits).
bool parse_ascii(std::string_view bytes, Waveform &wave, std::string &error);

// Whether the bytes, the first of a file, begin as an ASCII waveform file
// does: with a point line, or with a header that the ":;CURVE #" line
// ends.
bool starts_as_ascii(std::string_view head);

// zrvview's own CSV files, a waveform per column appended to waves.
// Returns false with error empty when the bytes are no such file.
bool parse_csv(std::string_view bytes, const std::string &path, std::vector<Waveform> &waves,
               std::string &error);

// The digits x and y of a binary curve's samples need (from the decimal
// scale values of its preamble) to print every value exactly.
void set_grid_digits(const Preamble &preamble, Waveform &wave);

// The preamble's fields as facts, its WFID as title, its units.
void take_preamble_facts(const Preamble &preamble, Waveform &wave);

} // namespace view
