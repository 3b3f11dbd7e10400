// One waveform read from a file the logger wrote: its points in physical
// units and what is known about them.
#pragma once

#include "preamble.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace view
{

enum class FileKind { binary, ascii, csv, hdf5 };

// "binary waveform file", "ASCII waveform file", ...
const char *kind_text(FileKind kind);

struct Waveform {
    std::string path; // as named on the command line
    std::string part; // which curve of a file of several ("acquisition_1/CH2"), else empty
    // Set when the file says them outside the name and title (a column or
    // group of zrvview's own files, source "CH2" or "MATH1"), or the other
    // files of its run tell the source (FirstChannels); empty or 0: from
    // the title or the name.
    std::string source;
    int acquisition = 0;
    FileKind kind = FileKind::binary;
    std::string title; // the waveform identification (WFID), else empty
    std::string xunit; // XUNIT, YUNIT; empty when the file does not say
    std::string yunit;
    // What the file says about the curve, in file order: the preamble's
    // fields (long keyword, value) and, for an ASCII header, the
    // instrument identification, date and time.
    std::vector<std::pair<std::string, std::string>> facts;
    std::string preamble; // its text, where the file holds it
    // ASCII files only (empty for a binary file): the points as read.
    std::vector<double> x, y;
    // Digits after the point that x and y carry (for a binary file: as many
    // as the decimal scale values give the sample grid).
    int x_digits = 6;
    int y_digits = 6;
    // Binary files only (codes empty otherwise): each point's raw sample as
    // an unsigned code, 0 to 255 or 0 to 65535, and the values that make
    // x of an index and y of a code.
    std::vector<uint16_t> codes;
    SampleFormat format;
    ScaleValues scale;
};

// The runs and acquisitions where the logger's file names among the inputs
// show a run of four channels (an hlv<a>-2, -3 or -4 file): there hlv<a>-1
// is CH1 too.
struct FirstChannels {
    std::vector<std::pair<std::string, int>> runs; // run_of (folder and prefix), acquisition; sorted
};

// The points of either kind of file.
std::size_t point_count(const Waveform &wave);
double x_at(const Waveform &wave, std::size_t i);
double y_at(const Waveform &wave, std::size_t i);
// y of a raw sample code of a binary file.
double y_of_code(const Waveform &wave, unsigned code);
// x of point i and y of a sample's value s with these scale values.
double x_of_index(const ScaleValues &scale, std::size_t i);
double y_of_sample(const ScaleValues &scale, int s);

// The bytes of a file that may be a waveform file. Refuses, before reading
// anything, what is no regular file (a directory, a FIFO, a device) and a
// file larger than the largest of its kind the logger writes, so a read is
// always bounded. On failure returns false with what is wrong in error.
// With hdf5 given, an HDF5 file is only recognised (*hdf5 set, its first
// bytes in bytes), since its library reads it.
bool read_waveform_file(const std::string &path, std::string &bytes, std::string &error,
                        bool *hdf5 = nullptr);

// Whether the bytes, the first of a file (64 kB serve), begin as the
// binary or ASCII waveform files the logger saves do (kind set to which);
// zrvview's own CSV and HDF5 files do not.
bool starts_as_saved_waveform(std::string_view head, FileKind &kind);

// Reads a binary or ASCII waveform file into wave, replacing what it held.
// On failure returns false and puts what is wrong (without the file name)
// in error. Not reentrant: one buffer serves every call.
bool load_waveform(const std::string &path, Waveform &wave, std::string &error);

// Reads every waveform of a file: one of a binary or ASCII waveform file, one
// per column or curve of zrvview's own CSV and HDF5 files. Replaces what
// waves held (keeping the first one's memory).
// With runs given, a curve's source may come from the other files of its
// run (take_source_from_run).
bool load_waveforms(const std::string &path, std::vector<Waveform> &waves, std::string &error,
                    const FirstChannels *runs = nullptr);

// The same, from the file's bytes already in memory.
bool parse_waveform(std::string_view bytes, Waveform &wave, std::string &error);

// The file and, for a file of several curves, which: "run.h5:acquisition_1/CH2".
std::string curve_name(const Waveform &wave);

// The source the curve was taken from, as the instrument names it
// ("CH3", "MATH1", "REF2"): from the identification ("Math1, Ch1+Ch2
// ..."), else the column or group of zrvview's own files, else the
// logger's file name where that tells it (hlv1-3-.isf: the third of four
// channels, CH3); empty when nothing tells it (hlv1-1.dat without a
// header holds the first curve of an acquisition, of whichever source).
std::string source_of(const Waveform &wave);

// The source named at the start of a text ("Ch2, DC coupling", "MATH1",
// "ref4 (V)"): letters CH, MATH or REF in any case, then a number 1 to 99,
// then no letter or digit; upper case. Empty when the text starts with none.
std::string source_named(std::string_view text);

// Channel number 1 to 4 when source_of is CH1 to CH4, else 0.
int channel_of(const Waveform &wave);

// Those of these files.
FirstChannels first_channels(const std::vector<std::string> &files);

// Sets the source of a curve whose file tells none itself and is the
// first of such a run.
void take_source_from_run(Waveform &wave, const FirstChannels &runs);

// Acquisition number from the logger's file name (hlv2-1-.isf, hlv2.csv,
// bench3-hlv2-1-.isf), else 0.
int acquisition_of(const Waveform &wave);

// The folder part of a path ("" or ending in '/').
std::string folder_of(const std::string &path);

// The files in the order to use them: those named hlv<a>-<c> (or hlv<a>)
// sorted by run (folder and prefix, in order of first appearance),
// acquisition and channel numbers, in the places such files hold among the
// others; the others stay where they are.
std::vector<std::string> ordered_inputs(const std::vector<std::string> &files);

} // namespace view
