// A whole run in one HDF5 file (the format labs load straight into Python,
// MATLAB and Julia):
//   /acquisition_<a>/CH<c>   one group per acquisition, one per curve
//     samples   int8 or int16 (uint8, uint16 for unsigned ones), as stored
//               in a binary file; absent for a curve read from text
//     volts     float64, the physical values
//     time      float64, for a curve read from text only
//   attributes of an acquisition, where the run's index (run_index.h) lists
//   its files: time (its start, ISO 8601 as the index gives it) and elapsed
//   (float64, seconds since the index's first acquisition); the same as
//   the table /acquisition_times (acquisition int32, elapsed float64), a
//   row an acquisition in the order written.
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
#include "run_index.h"
#include "waveform.h"

#include <cstdint>

namespace view
{

// A file being written curve by curve: only the curve at hand is in memory.
struct Hdf5Writer {
    Output out;
    int64_t file = -1; // hid_t
    bool ok = true;    // false once the library failed
    int write_errno = 0;
    // acquisition_times: the dataset (made with its first rows) and the
    // rows not yet in it.
    int64_t times = -1;
    uint64_t times_written = 0;
    std::vector<int> pending_acquisitions;
    std::vector<double> pending_elapsed;
};
constexpr std::size_t TIME_ROWS_KEPT = 4096;

// Reserves the output (never an input) and creates the file: false with
// the reason in error when the output is refused.
bool start_hdf5(const std::string &name, const Inputs &inputs, Hdf5Writer &writer, std::string &error);

// Writes one curve, with its acquisition's start when given: false once
// the library has failed (finish_hdf5 says why).
bool add_to_hdf5(Hdf5Writer &writer, const Waveform &wave, const IndexTime *time);

// Closes the file and names it: false with the reason in error, no file
// left.
bool finish_hdf5(Hdf5Writer &writer, std::string &error);

// Closes and removes it.
void abandon_hdf5(Hdf5Writer &writer);

// Writes the waveforms into one file (never over an input). On failure
// returns false with the reason in error; no file is left.
bool write_hdf5(const std::vector<Waveform> &waves, const std::string &name, const Inputs &inputs,
                std::string &error);

// Reads every curve of such a file, in acquisition and channel order.
bool read_hdf5(const std::string &path, std::vector<Waveform> &waves, std::string &error);

} // namespace view
