// Waveform files written whole by worker threads, several at once.
// One thread writing one file after another waits on the file system's work
// for each in turn (creating the file, taking its bytes, giving it its
// name); for small and middle-sized files that is most of the save, and it
// goes faster side by side. What the operator sees stays as one thread would
// give it: the files are reported in order, and a failure or a signal ends
// the run at the first file it touched, with every later file taken back.
// Where the process runs out of descriptors, fewer files are written at once
// from then on, down to one; only a file that cannot be opened alone fails.
// A worker puts a file in place early only under a name nothing had (where
// the platform has files without a name until they are whole), so taking it
// back is removing it; any other replacement waits for its turn.
//
// The pool is the writer's (numtext/writer.h): its workers are the writer's
// helper threads (numtext/helpers.h), those that made the texts and more
// started one a file as the first files are handed over (a stream's all at
// pool_hold), so that each is at work as soon as it is there; each ends as
// soon as pool_finish leaves it nothing to take. The writer's destruction
// first takes back every file not reported. Files are counted from 0
// by the order they are handed over, for the writer's whole life; a caller
// that hands files over as it goes (a stream) asks how far the reports
// have come and reuses what a file is made from only once it is reported.
#pragma once

#include <cstdint>
#include <string>

#include "base/log_run.h"
#include "numtext/text_block.h"
#include "numtext/writer.h"

enum class PoolKind {
    ascii,  // head, then count point lines of texts and samples
    binary, // head, then count bytes from data, as they are
};

// One file to write. Everything it points to stays unchanged until the file
// is reported (or taken back).
struct PoolFile {
    PoolKind kind = PoolKind::ascii;
    std::string name; // any length, with a folder or not
    std::string head; // the bytes before the lines or the data
    // ascii: the lines' texts (lines_ready for count lines), the samples
    // of width 1 or 2 (as put_lines takes them).
    LineTexts texts {};
    const unsigned char *samples = nullptr;
    int width = 1;
    // binary: the bytes after the head.
    const unsigned char *data = nullptr;
    int64_t count = 0; // lines (ascii) or bytes (binary)
};

// The worker threads the writer's pool has, or will have once its first
// files are handed over: 0 where writer_threads() is 0 or the writer works
// alone (pool_write then writes each file on the caller and reports it
// before it returns). Where fewer can be started, the caller writes the
// files no worker takes.
int file_pool_workers(Writer &writer);

// The same, for a caller that keeps up to files unreported while it goes
// on (a stream): pool_write waits only beyond that (or sixteen a worker,
// if more), and hands a file over without waking a worker (they look for
// files every millisecond, without spinning), so that nothing of the workers'
// costs the caller time. Before any other call of the writer's pool.
int pool_hold(Writer &writer, int files);

// Hands the file to the workers. While as many files as the pool holds are
// unreported it reports the oldest first (writing files itself while it
// waits), which may end the run. With no workers it writes the file and
// reports it.
void pool_write(Writer &writer, LogRun &run, const PoolFile &file);

// A report, "Waveforms saved in %s file\n" for each, or the failure of the
// first that failed, which ends the run as a failed file does (the files
// after it taken back); a signal noted ends the run at the next file to
// report, with that one and every later one taken back.

// Reports, in order, the files at the front that are done; returns at the
// first that is not, without waiting.
void pool_report_done(Writer &writer, LogRun &run);

// Reports in order, waiting for each, until at least n files are reported
// (or every file handed over is).
void pool_wait_reported(Writer &writer, LogRun &run, uint64_t n);

// Reports every file handed over; none is handed over after it (one that
// is is written on the caller).
void pool_finish(Writer &writer, LogRun &run);

// Files reported so far, and handed over so far.
uint64_t pool_reported(const Writer &writer);
uint64_t pool_submitted(const Writer &writer);

// Waits for the workers and takes back every file not reported (removed if
// it was put in place, otherwise never named). For a save that ends early.
void pool_abandon(Writer &writer);
