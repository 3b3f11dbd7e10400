// The files of a stream (--stream): each acquisition's files are written as
// soon as its curves are read, while the next acquisitions run, and said
// in order ("Waveforms saved in %s file") between them. The curves live in
// a ring of buffers (stream_ring_acquisitions): a buffer is read into again
// only after the file it held is saved. The bus loop waits for the files
// only when they are more than STREAM_BEHIND_CURVES behind, and says so once.
#pragma once

#include "base/log_run.h"

struct StreamFiles {
    bool ascii = false;
    bool header = false;
    bool said_waiting = false; // the line about waiting for the disk is out
};

// Before the loop: the preambles (and for ASCII the scale values), the
// instrument's transfer set-up restored after them, the index opened.
void start_stream_files(LogRun &run, StreamFiles &files);

// Before acquisition acquisition_number reads into its buffers: the files
// of the acquisition that held them before are saved, waited for when
// they are not yet.
void make_room_for_acquisition(LogRun &run, StreamFiles &files, int acquisition_number);

// The files of acquisition acquisition_number, whose curves are in curves
// (one a channel position), handed to the writers.
void stream_acquisition_files(LogRun &run, StreamFiles &files, int acquisition_number,
                              unsigned char *const *curves);

// Says the files finished so far, without waiting: between acquisitions
// and while one waits for its time.
void report_stream_files(LogRun &run, StreamFiles &files);

// After the loop: every file handed over saved and said, the index closed,
// the summary and the note on older files.
void finish_stream_files(LogRun &run, StreamFiles &files);
