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

// The preamble's fields as facts, its WFID as title, its units.
void take_preamble_facts(const Preamble &preamble, Waveform &wave);

} // namespace view
