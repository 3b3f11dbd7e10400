#include "logfile/file_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "base/signals.h"
#include "logfile/waveform_file.h"
#include "logfile/whole_file.h"
#include "numtext/helpers.h"
#include "numtext/waiting.h"

namespace
{

// More workers were not faster here: the folder's own locks are shared.
constexpr int MOST_WORKERS = 4;
// Files handed over and not yet reported: sixteen a worker (one without
// workers). They are reported in order, so a file that takes long holds
// back the reports of those after it; with two a worker the workers stood
// idle behind it while files waited to be handed over (small files here:
// save / raw 1.42 with two, 1.36 with sixteen).
constexpr int SLOTS_PER_WORKER = 16;
// Each worker's block: the lines go to the file 512 kB at a time, each
// write ending where a 512 kB unit of the file ends (write_unit). 256 kB
// units were slower on ext4 here (a file of two-byte curves of 10000
// points, some 250 kB, then often takes two writes), and the blocks are
// most of the save's memory beyond its texts: 512 kB keeps that within
// its goal.
constexpr std::size_t CHUNK_BYTES = block_storage(std::size_t { 512 } << 10);

enum class Outcome {
    placed,       // under its name, which nothing had
    temporary,    // whole, under a temporary name: it replaces what is there in its turn
    open_failed,  // "unable to open": not made, or the name could not take it
    write_failed, // "unable to write"
    not_written,  // taken back before a worker began it, or never named after a signal
};

struct Slot {
    PoolFile file;
    std::atomic<bool> done { false };
    Outcome outcome = Outcome::placed;
    int error = 0;
    long size = 0;
    WholeFile whole;
};

} // namespace

// The hand-overs go through the atomics; the wait points serve only a
// thread that sleeps.
struct FilePool {
    Writer *writer = nullptr;
    std::unique_ptr<Slot[]> slots;
    int slot_count = 1;
    // The writer's helper threads (numtext/helpers.h), each a worker from
    // the first file handed over until the pool ends: as many as there
    // may be, and as many as have been started (a save's are started one
    // a file as its first files are handed over; starting is over at the
    // first that cannot be).
    int workers = 0, started = 0;
    bool starting = false, working = false;
    // Sequence numbers: handed over, taken by a worker, reported.
    std::atomic<uint64_t> submitted { 0 }, taken { 0 };
    uint64_t reported = 0;
    std::atomic<bool> stop { false };
    WaitPoint posted, finished;
    // The files under way at once (each holds a descriptor while it is
    // written) and how many may be; the share shrinks where the process runs
    // out of descriptors, down to one file.
    std::atomic<int> files_open { 0 }, most_open { MOST_WORKERS + 1 };
    WaitPoint share_freed;
    // Workers look for files on their own (a short sleep at a time) rather
    // than being woken: for a caller that hands files over while it works
    // against a clock (a stream), where a wake-up's cost, on a virtual
    // machine a call into the host, would fall into its own time.
    bool polled = false;
    // The caller's block, for the files it writes itself.
    std::unique_ptr<char[]> caller_block;
};

namespace
{

Slot &slot_of(FilePool &p, uint64_t sequence)
{
    return p.slots[sequence % static_cast<uint64_t>(p.slot_count)];
}

// The head and the lines or bytes, through the writer's own block; false
// with errno set when the file did not take them. size: the bytes written.
bool write_contents(const WholeFile &file, const PoolFile &f, char *block, long &size)
{
    TextBlock out = file.stream ? start_block_in(file.stream, block, CHUNK_BYTES)
                                : start_block_on(file.descriptor, block, CHUNK_BYTES);
    block_put(out, f.head.data(), f.head.size());
    if (f.kind == PoolKind::binary)
        block_put(out, f.data, f.count > 0 ? static_cast<std::size_t>(f.count) : 0);
    else
        put_lines(out, f.texts, f.samples, f.width, f.count);
    const bool ok = block_finish(out);
    size = static_cast<long>(out.written);
    return ok;
}

void fail(Slot &s, Outcome outcome, int error)
{
    s.outcome = outcome;
    s.error = error ? error : EIO;
}

// A place among the files under way, waited for while they are as many as
// may be.
void take_share(FilePool &p)
{
    for (;;) {
        int open = p.files_open.load();
        if (open < p.most_open.load()) {
            if (p.files_open.compare_exchange_weak(open, open + 1))
                return;
            continue;
        }
        wait_until(
            p.share_freed, [&p] { return p.files_open.load() < p.most_open.load(); },
            std::chrono::microseconds { 0 });
    }
}

void give_share(FilePool &p)
{
    p.files_open.fetch_sub(1);
    wake_waiters(p.share_freed);
}

// A file's place among those under way, for as long as it holds a descriptor.
struct Share {
    FilePool &p;
    explicit Share(FilePool &pool) : p(pool) { take_share(p); }
    ~Share() { give_share(p); }
    Share(const Share &) = delete;
    Share &operator=(const Share &) = delete;
};

// After the file could not be opened for want of a descriptor (errno EMFILE
// or ENFILE): fewer files at once from now on, fewer than are under way now,
// and this one tried again once one of the others is done. False when no
// other is under way: one file alone cannot be opened.
bool wait_for_descriptor(FilePool &p)
{
    if (errno != EMFILE && errno != ENFILE)
        return false;
    const int error = errno;
    const int others = p.files_open.load() - 1;
    if (others < 1) {
        errno = error;
        return false;
    }
    int most = p.most_open.load();
    while (others < most && !p.most_open.compare_exchange_weak(most, others)) {
    }
    give_share(p);
    take_share(p);
    return true;
}

// A whole file, on a worker or on the caller: created without a name where
// it can be (else under a temporary one), written, and, when nothing has
// its name, put in place.
void write_file(FilePool &p, Slot &s, char *block)
{
    s.size = 0;
    WholeFile &f = s.whole;
    const Share share(p);
    while (!create_whole_file(f, s.file.name, false, true))
        if (!wait_for_descriptor(p))
            return fail(s, Outcome::open_failed, errno);
    if (!write_contents(f, s.file, block, s.size)) {
        const int error = errno;
        drop_whole_file(f);
        return fail(s, Outcome::write_failed, error);
    }
    // A signal noted keeps a file without a name from taking any: it
    // vanishes as it is closed, and the caller ends the run.
    if (f.unnamed && signal_noted()) {
        drop_whole_file(f);
        s.outcome = Outcome::not_written;
        return;
    }
    int error = 0;
    switch (name_whole_file(f, s.file.name, error)) {
    case Naming::placed:
        s.outcome = Outcome::placed;
        return;
    case Naming::temporary:
        s.outcome = Outcome::temporary;
        return;
    case Naming::open_failed:
        return fail(s, Outcome::open_failed, error);
    case Naming::write_failed:
        return fail(s, Outcome::write_failed, error);
    }
}

// The next file comes soon after one is done: a spin this long before a
// sleep.
constexpr std::chrono::microseconds SPIN_LIMIT { 200 };

// The next file handed over and not yet taken, if any.
Slot *take_file(FilePool &p)
{
    uint64_t next = p.taken.load();
    while (next < p.submitted.load())
        if (p.taken.compare_exchange_weak(next, next + 1))
            return &slot_of(p, next);
    return nullptr;
}

void file_done(FilePool &p, Slot &s)
{
    s.done.store(true);
    wake_waiters(p.finished);
}

// How long a polled worker sleeps between looks for a file.
constexpr std::chrono::microseconds POLL_SLEEP { 1000 };

void worker_body(void *context, int)
{
    FilePool &p = *static_cast<FilePool *>(context);
    const std::unique_ptr<char[]> block(new char[CHUNK_BYTES]);
    for (;;) {
        if (Slot *s = take_file(p)) {
            write_file(p, *s, block.get());
            file_done(p, *s);
            continue;
        }
        auto posted = [&p] { return p.taken.load() < p.submitted.load() || p.stop.load(); };
        if (p.polled) {
            // No spin: a stream's files come one acquisition apart, and a
            // spinning core beside the bus thread's would slow it.
            while (!posted())
                std::this_thread::sleep_for(POLL_SLEEP);
        } else {
            wait_until(p.posted, posted, SPIN_LIMIT);
        }
        if (p.stop.load() && p.taken.load() >= p.submitted.load())
            return;
    }
}

void abandon(FilePool &p);

// Takes back the files not reported, then stops the workers and waits for
// them to leave the pool's job.
void end_pool(FilePool *p)
{
    abandon(*p);
    p->stop.store(true);
    wake_waiters(p->posted);
    if (p->working)
        release_helpers(*p->writer);
    delete p;
}

FilePool &pool_of(Writer &writer, int hold = 0)
{
    if (!writer.pool) {
        writer.pool = { new FilePool, end_pool };
        FilePool &p = *writer.pool;
        p.writer = &writer;
        p.polled = hold > 0;
        const int wanted = std::min(MOST_WORKERS, writer_threads());
        if (p.polled) {
            // A stream's are started now, before its acquisitions, and
            // are at their job from its first file on.
            p.workers = p.started = wanted > 0 ? grow_helpers(writer, wanted) : 0;
        } else {
            // A save's each start on a file as soon as they are there,
            // as a thread's start costs about what one small file does.
            p.workers = writer.use == WriterUse::alone ? 0 : std::max(wanted, 0);
            p.starting = p.workers > 0;
        }
        p.slot_count = std::max({ 1, SLOTS_PER_WORKER * p.workers, hold });
        p.slots.reset(new Slot[static_cast<std::size_t>(p.slot_count)]);
    }
    return *writer.pool;
}

char *caller_block(FilePool &p)
{
    if (!p.caller_block)
        p.caller_block.reset(new char[CHUNK_BYTES]);
    return p.caller_block.get();
}

void wait_until_done(FilePool &p, Slot &s)
{
    wait_until(
        p.finished, [&s] { return s.done.load(); }, SPIN_LIMIT);
}

// Takes back one file not reported: removed under whatever name it has.
void take_back(Slot &s)
{
    if (s.outcome == Outcome::placed)
        std::remove(s.file.name.c_str());
    else if (s.outcome == Outcome::temporary)
        drop_whole_file(s.whole);
}

void abandon(FilePool &p)
{
    // The files no worker has begun are never written.
    while (Slot *s = take_file(p)) {
        s->outcome = Outcome::not_written;
        s->done.store(true);
    }
    for (uint64_t n = p.reported; n < p.submitted; ++n) {
        Slot &s = slot_of(p, n);
        wait_until_done(p, s);
        take_back(s);
    }
    p.reported = p.submitted;
}

// The oldest file's turn: it replaces what has its name, or it failed.
// Returns the line of a failure ("unable to ..."), nullptr when in place.
const char *put_in_place(Slot &s)
{
    switch (s.outcome) {
    case Outcome::placed:
        return nullptr;
    case Outcome::open_failed:
        return "unable to open %s\n";
    case Outcome::write_failed:
    case Outcome::not_written: // taken back before its turn: never reported
        return "unable to write %s\n";
    case Outcome::temporary:
        if (!replace_by_whole_file(s.whole, s.file.name)) {
            s.error = errno;
            return "unable to open %s\n";
        }
        s.outcome = Outcome::placed;
        return nullptr;
    }
    return nullptr;
}

void report_oldest(FilePool &p, LogRun &run)
{
    Slot &s = slot_of(p, p.reported);
    // The caller writes files itself while the oldest is not done.
    while (!s.done.load())
        if (Slot *mine = take_file(p)) {
            write_file(p, *mine, caller_block(p));
            file_done(p, *mine);
        } else {
            break;
        }
    wait_until_done(p, s);
    // A signal ends the run before this file is reported or replaces anything.
    if (signal_noted()) {
        abandon(p);
        end_run_if_signalled();
        return; // only while an end is under way: nothing is left to report
    }
    if (const char *line = put_in_place(s)) {
        const int error = s.error;
        abandon(p); // this file too
        file_failed(line, s.file.name.c_str(), error);
    }
    ++p.reported;
    file_saved(run, s.file.name.c_str(), s.size);
}

} // namespace

int file_pool_workers(Writer &writer) { return pool_of(writer).workers; }

int pool_hold(Writer &writer, int files) { return pool_of(writer, files).workers; }

void pool_write(Writer &writer, LogRun &run, const PoolFile &file)
{
    FilePool &p = pool_of(writer);
    if (p.workers > 0 && !p.working) {
        hold_helpers(writer, worker_body, &p);
        p.working = true;
    }
    while (p.submitted - p.reported >= static_cast<uint64_t>(p.slot_count))
        report_oldest(p, run);
    Slot &s = slot_of(p, p.submitted.load());
    s.file = file;
    s.done.store(false);
    p.submitted.fetch_add(1);
    if (p.workers == 0)
        report_oldest(p, run); // written here, and reported
    else if (!p.polled)
        wake_waiters(p.posted);
    if (p.starting) {
        const int now = join_held_job(writer, p.workers);
        p.starting = now > p.started && now < p.workers;
        p.started = now;
    }
}

void pool_report_done(Writer &writer, LogRun &run)
{
    if (!writer.pool)
        return;
    FilePool &p = *writer.pool;
    while (p.reported < p.submitted && slot_of(p, p.reported).done.load())
        report_oldest(p, run);
}

void pool_wait_reported(Writer &writer, LogRun &run, uint64_t n)
{
    if (!writer.pool)
        return;
    FilePool &p = *writer.pool;
    while (p.reported < n && p.reported < p.submitted)
        report_oldest(p, run);
}

void pool_finish(Writer &writer, LogRun &run)
{
    if (!writer.pool)
        return;
    FilePool &p = *writer.pool;
    // No file comes after these: each worker ends as soon as none is left
    // to take, while the others write their last.
    if (p.working && !p.stop.load()) {
        leave_after_held_job(writer);
        p.stop.store(true);
        wake_waiters(p.posted);
    }
    p.workers = 0;
    pool_wait_reported(writer, run, UINT64_MAX);
}

uint64_t pool_reported(const Writer &writer) { return writer.pool ? writer.pool->reported : 0; }

uint64_t pool_submitted(const Writer &writer) { return writer.pool ? writer.pool->submitted.load() : 0; }

void pool_abandon(Writer &writer)
{
    if (writer.pool)
        abandon(*writer.pool);
}
