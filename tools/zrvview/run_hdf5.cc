// `zrvview --hdf5 RUN.h5 FILE...`: file after file read, written into the
// HDF5 file and let go, so that a run of any number of files takes the
// memory of one; with each acquisition's start from its run's index where
// the index lists its file.
#include "convert.h"
#include "convert_parts.h"
#include "hdf5_file.h"
#include "logger_name.h"
#include "run_index.h"

namespace view
{
namespace
{

// What the files say when the output cannot be written at all: told
// first, as when every file was read before writing; then why.
int refused(const std::vector<std::string> &files, const FirstChannels &channels, const std::string &output,
            const std::string &why)
{
    std::vector<Waveform> waves;
    std::string error;
    bool any = false;
    for (const std::string &file : files) {
        if (load_waveforms(file, waves, error, &channels))
            any = any || !waves.empty();
        else
            complain(file, error);
    }
    complain(output, any ? why : "not written: no waveform to write");
    return 1;
}

// The start of the curve's acquisition from its run's index, when it is a
// waveform file the index lists: found set. False with error on a bad
// index.
bool start_of(const Waveform &w, RunIndex &index, IndexTime &time, bool &found, std::string &error)
{
    found = false;
    const int a = acquisition_of(w);
    if ((w.kind != FileKind::binary && w.kind != FileKind::ascii) || a == 0)
        return true;
    return switch_index(index, run_of(w.path), error) &&
           index_time(index, a, name_of(w.path), time, found, error);
}

} // namespace

int write_run_hdf5(const std::vector<std::string> &files, const std::string &output, bool force)
{
    int status = 0;
    const Inputs inputs = identify_inputs(files, force);
    const FirstChannels channels = first_channels(files);
    Hdf5Writer writer;
    std::string error;
    if (!start_hdf5(output, inputs, writer, error))
        return refused(files, channels, output, error);
    RunIndex index;
    std::vector<Waveform> waves;
    IndexTime time;
    bool bad_index = false;
    std::size_t loaded = 0;
    // After a failed write the files are still read, to tell what each says.
    for (std::size_t f = 0; f < files.size() && !bad_index; ++f) {
        if (!load_waveforms(files[f], waves, error, &channels)) {
            complain(files[f], error);
            status = 1;
            continue;
        }
        loaded += waves.size();
        for (const Waveform &w : waves) {
            if (!writer.ok)
                break;
            bool found = false;
            if (!start_of(w, index, time, found, error)) {
                bad_index = true;
                break;
            }
            if (!add_to_hdf5(writer, w, found ? &time : nullptr))
                break;
        }
    }
    if (!bad_index && writer.ok && !finish_index(index, error))
        bad_index = true;
    close_index(index);
    if (bad_index) {
        abandon_hdf5(writer);
        complain(output, "not written: " + error);
        return 1;
    }
    if (loaded == 0) {
        abandon_hdf5(writer);
        complain(output, "not written: no waveform to write");
        return 1;
    }
    if (!finish_hdf5(writer, error)) {
        complain(output, error);
        return 1;
    }
    return status;
}

} // namespace view
