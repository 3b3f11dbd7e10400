#include "base/log_run.h"

#include <cstring>

const char *const SOURCE_NAMES[SOURCE_ENTRIES] = {
    "CH1", "CH2", "CH3", "CH4", "MATH1", "MATH2", "REF1", "CH1,CH2,CH3,CH4",
};

void init_log_run(LogRun &run)
{
    std::memset(&run, 0, sizeof run);
    std::strcpy(run.encoding, "SRIBINARY");
    run.family = FAMILY_GENERIC;
    run.record_bytes = 500;
    run.width = 1;
    run.start = 1;
    run.stop = 500;
    run.curve_count = 1;
    run.channels = 1;
    run.block_digits = 0;
    run.log_file = nullptr;
    std::memset(run.command, 0, sizeof run.command);
    std::memset(run.id_text, 0, sizeof run.id_text);
}

int32_t stream_ring_acquisitions(const LogRun &run)
{
    const int32_t channels = run.channels > 0 ? run.channels : 1;
    return STREAM_BEHIND_CURVES / channels + 1;
}

int32_t curve_buffer_count(const LogRun &run)
{
    if (!run.given.stream)
        return run.curve_count;
    const int32_t ring = stream_ring_acquisitions(run) * run.channels;
    return run.given.forever || ring < run.curve_count ? ring : run.curve_count;
}
