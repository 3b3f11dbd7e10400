// A whole run in one HDF5 file (the format labs load straight into Python,
// MATLAB and Julia):
//   /acquisition_<a>/CH<c>   one group per acquisition, one per curve
//     samples   int8 or int16 (uint8, uint16 for unsigned ones), as stored
//               in a binary file; absent for a curve read from text
//     volts     float64, the physical values
//     time      float64, for a curve read from text only
//   attributes of a curve: YMULT, YOFF, YZERO, XINCR, XZERO (float32, as the
//   preamble gives them), PT_OFF (int32), time_start and time_increment
//   (float64, seconds of the first point and between points), XUNIT, YUNIT,
//   preamble (its text), identification (WFID), instrument (where the file
//   says it), source_file. Curves of files without an acquisition number
//   are groups at the top, named by the file.
#pragma once

#include <string>
#include <vector>

#include "output.h"
#include "waveform.h"

namespace view
{

// Writes the waveforms into one file (never over an input). On failure
// returns false with the reason in error; no file is left.
bool write_hdf5(const std::vector<Waveform> &waves, const std::string &name, const Inputs &inputs,
                std::string &error);

// Reads every curve of such a file, in acquisition and channel order.
bool read_hdf5(const std::string &path, std::vector<Waveform> &waves, std::string &error);

} // namespace view
