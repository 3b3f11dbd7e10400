// A folder given among the files to convert: the waveform files it holds,
// so that a streaming run's thousands need not be named one by one.
#pragma once

#include <string>
#include <vector>

namespace view
{

// The inputs with each folder among them replaced by its waveform files
// (the logger's hlv<a>-<c>-.isf or hlv<a>-<c>.dat names, after the prefix
// of their run), in no particular order (ordered_inputs orders them). A
// folder of no such file, of both kinds, or of several runs' files
// (prefixes) is refused: false, each refusal told on standard error.
bool expand_folders(const std::vector<std::string> &given, std::vector<std::string> &files);

} // namespace view
