// ASCII waveform files written whole by worker threads, several at once.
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
#pragma once

#include <cstdint>
#include <string>

#include "base/log_run.h"
#include "numtext/text_block.h"

struct PoolFile {
    char name[FILE_NAME_BYTES];
    std::string head; // the bytes before the lines
    LineTexts texts;  // lines_ready for count lines
    const unsigned char *samples;
    int width;
    int64_t count;
};

// The worker threads a save can have here, started on first use: 0 where
// the machine has too few cores or none can be started (write the files
// one after another then).
int file_pool_workers();

// Hands the file to the workers. While as many files as the pool holds are
// unreported it reports the oldest first, which may end the run.
void pool_write(LogRun &run, const PoolFile &file);

// Reports every file handed over, in order: "Waveforms saved in %s file\n"
// for each, until the first that failed, which ends the run as a failed
// file does (the files after it taken back). A signal noted meanwhile ends
// the run at the next file to report, with that one and every later one
// taken back.
void pool_finish(LogRun &run);

// Waits for the workers and takes back every file not reported (removed if
// it was put in place, otherwise never named). For a save that ends early.
void pool_abandon();
