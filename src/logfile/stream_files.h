// The files of a stream (--stream): each acquisition's files are handed to
// the writers as soon as its curves are read, written while the next
// acquisitions run, and said in order ("Waveforms saved in %s file")
// between them. The curves live in a ring of buffers
// (stream_ring_acquisitions): a buffer is read into again only after the
// file made from it is saved. The bus loop waits for the files only when
// they are more than STREAM_BEHIND_CURVES behind, and says so once.
#pragma once

#include "base/log_run.h"
#include "logfile/point_lines.h"
#include "numtext/writer.h"

struct StreamFiles {
    bool ascii = false;
    bool header = false;
    // The point texts every ASCII file shares (before the writer, which
    // goes first: nothing it holds outlives them).
    ChannelTexts texts[MAX_CHANNELS];
    Writer writer;
    // ASCII files the workers can write (every text made at once);
    // otherwise each is written on the bus's thread as it comes.
    bool on_workers = false;
    bool said_waiting = false; // the line about waiting for the files is out
};

// Before the loop: the preambles (and for ASCII the scale values), the
// instrument's transfer set-up restored after them, the writers and the
// index made ready.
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
