// A few helper threads that share the work of filling one block with the
// calling thread: each fills a piece of its own, so the piece is in that
// core's cache when its own work is done. They belong to a Writer, started
// at its first job and joined when it is destroyed; between jobs they wait
// for the next (waiting.h: a short spin first, since blocks follow one
// another closely).
#pragma once

#include "numtext/writer.h"

// The one count both writers' threads follow: the unattended save's file
// workers and the parts of a block (at least 1). Half the machine's cores,
// at most 4; or what ZRV_WRITER_THREADS says (0 to 4), which the tests and
// CI set so that the parallel paths run with 1, 2 and 4 threads on any
// machine. Read at each start of either kind of thread.
int writer_threads();

// A part of a job: part runs from 0 to helper_parts() - 1; part 0 is the
// caller's.
using HelperJob = void (*)(void *context, int part);

// Threads a job can run on, the caller's own included (the helpers are
// started at the first call): 1 where no helper can be started, the
// machine has few cores, or the writer works alone.
int helper_parts(Writer &writer);

// Runs job(context, 0) on the calling thread and job(context, i) for i
// from 1 to helper_parts() - 1 on the helpers; returns when all are done.
void run_parts(Writer &writer, HelperJob job, void *context);

// The helpers' parts only (1 to helper_parts() - 1), while the caller goes
// on; finish_parts waits for them. A job started before is finished first.
void start_parts(Writer &writer, HelperJob job, void *context);
void finish_parts(Writer &writer);

// The logger's file pool runs its workers on these same threads, so a save
// starts each thread once: they share the making of the texts first, then
// write the files. grow_helpers starts helpers up to count (at most 4; fewer
// where no more can be started, none for a writer that works alone) and
// returns how many there are; not while a job is under way.
int grow_helpers(Writer &writer, int count);

// Gives every helper job(context, part), part 1 to their number, for as
// long as it runs (the pool's workers, until the pool stops them);
// helper_parts is 1 meanwhile. release_helpers waits for every part to
// return. None is started for it: join_held_job starts one more helper,
// up to count in all (at most 4), which takes a part of the job at once,
// and returns how many there are (0 when no job is held).
void hold_helpers(Writer &writer, HelperJob job, void *context);
int join_held_job(Writer &writer, int count);
void release_helpers(Writer &writer);

// The held job is the helpers' last: each one's thread ends as soon as its
// part returns (where the others are still at theirs, as a save's last
// files are), rather than at the writer's end; release_helpers then joins
// them, and the writer has no helpers from then on. Before the job can
// return.
void leave_after_held_job(Writer &writer);
