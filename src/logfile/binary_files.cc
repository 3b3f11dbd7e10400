#include <cstdio>
#include <cstring>
#include <string>

#include "logfile/logfile.h"
#include "logfile/waveform_file.h"

// Each file goes out in two writes: preamble and block header, then the
// curve's data bytes with the byte that followed them on the bus.
std::string binary_file_head(const LogRun &run, int c)
{
    std::string head(run.preambles[c], static_cast<std::size_t>(run.preamble_length[c]));
    char curve_header[CURVE_HEADER_MAX];
    head.append(curve_header, format_curve_header(curve_header, ";:", run.record_bytes));
    return head;
}

void write_binary_file(LogRun &run, int acquisition_number, int c, const unsigned char *curve)
{
    format_file_name(run.binary_file_name, run, false, acquisition_number, c + 1);
    open_waveform_file(run, run.binary_file_name);

    const std::string head = binary_file_head(run, c);

    const std::size_t data_length = run.record_bytes > 0 ? static_cast<std::size_t>(run.record_bytes) : 0;
    const bool written = write_waveform_bytes(run, head.data(), head.size()) &&
                         write_waveform_bytes(run, curve, data_length + 1);
    close_waveform_file(run, run.binary_file_name, written);
}

void write_binary_files(LogRun &run)
{
    int acquisition_number = 0;
    for (int curve_index = 0; curve_index < run.curve_count; curve_index += run.channels) {
        ++acquisition_number;
        for (int c = 0; c < run.channels; ++c)
            write_binary_file(run, acquisition_number, c, run.curves[curve_index + c]);
    }
}
