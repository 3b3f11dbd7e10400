// The files zrvview writes: never an input file (under any name), never a
// saved waveform file, and whole or not at all. Each is written as a file
// without a name (Linux) or under a temporary name in its folder, and named
// once complete; a device or FIFO given as the name (/dev/null) is written
// directly, a FIFO only when it has a reader.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace view
{

// The input files as named and as the system knows them (device and inode),
// taken before anything is written: each input is looked at once, and each
// output checked against them by a search, not against every input in turn
// (a conversion of many files makes as many outputs).
struct Inputs {
    std::vector<std::string> names;
    std::vector<std::string> sorted_names;
    struct Id {
        dev_t dev;
        ino_t ino;
        std::size_t index; // in names
        auto operator<=>(const Id &) const = default;
    };
    std::vector<Id> ids; // of those that exist, sorted
    // The name endings of the inputs (".isf", ".dat"), lower case, sorted,
    // except those of zrvview's own outputs: an existing file of such a
    // name is replaced only with force (--force).
    std::vector<std::string> endings;
    bool force = false;
};
Inputs identify_inputs(const std::vector<std::string> &files, bool force = false);

struct Output {
    std::string name; // the final name
    std::string temp; // where it is written; empty when written directly
    FILE *file = nullptr;
    bool unnamed = false; // file has no name yet (named when finished)
};

// Opens the output. Refused (false, the reason in error) when name is one
// of the inputs (the same name, or the same file through a link or another
// path), an existing file whose first bytes are those of a binary or ASCII
// waveform file, an existing file of a waveform file's name (the logger's
// hlv<a>-<c>-.isf and hlv<a>-<c>.dat, or an input's name ending) unless
// inputs.force, or a FIFO no program reads; on another failure false with
// the system's reason in error.
bool open_output(const std::string &name, const Inputs &inputs, Output &out, std::string &error);

// True (the reason in error) when open_output would refuse name for what
// it is (an input, a waveform file): for outputs all checked before any is
// written.
bool output_refused(const std::string &name, const Inputs &inputs, std::string &error);

// Closes it and gives it its final name; write_failed (with its errno)
// says a write already failed. On any failure the temporary file is
// removed, a file of the final name is left as it was, and error says why.
bool finish_output(Output &out, bool write_failed, int write_errno, std::string &error);

// Removes an output not to be finished.
void discard_output(Output &out);

// For a library that opens the file itself (HDF5): the temporary name to
// write, closed; finish_output then renames it.
bool reserve_output(const std::string &name, const Inputs &inputs, Output &out, std::string &error);

// A temporary file is removed when SIGINT, SIGTERM or SIGHUP end the program.
void remove_outputs_on_signals();

} // namespace view
