#include "logfile/file_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/signals.h"
#include "file_replace/file_replace.h"
#include "logfile/waveform_file.h"
#include "numtext/helper_thread.h"
#include "numtext/helpers.h"

namespace
{

// More workers were not faster here: the folder's own locks are shared.
constexpr int MOST_WORKERS = 4;
// Files handed over and not yet reported: two a worker, so that each has
// the next file at hand when one is done.
constexpr int MOST_SLOTS = 2 * MOST_WORKERS;
// Each worker's block: the lines go to the file this much at a time.
constexpr std::size_t CHUNK_BYTES = std::size_t { 256 } << 10;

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
    char temporary[48] = {};
};

// The hand-overs go through the atomics; the lock and the condition
// variables serve only a thread that sleeps. Whoever sleeps says so before
// it looks once more, and whoever wakes it looks at that after its change
// (both in one total order), so no wake-up is missed.
struct Pool {
    std::mutex lock;
    std::condition_variable posted, finished;
    Slot slots[MOST_SLOTS];
    int workers = 0;
    // Sequence numbers: handed over, taken by a worker, reported.
    std::atomic<uint64_t> submitted { 0 }, taken { 0 };
    uint64_t reported = 0;
    std::atomic<int> workers_asleep { 0 };
    std::atomic<bool> caller_asleep { false };
    // The files under way at once (each holds a descriptor while it is
    // written) and how many may be; the share shrinks where the process runs
    // out of descriptors, down to one file.
    std::atomic<int> files_open { 0 }, most_open { MOST_SLOTS + 1 };
    std::atomic<int> waiting_for_share { 0 };
    std::condition_variable share_freed;
};

// Never destroyed: workers sleep on it while the process ends.
Pool &pool()
{
    static Pool *const state = new Pool;
    return *state;
}

int slot_count() { return 2 * pool().workers; }

Slot &slot_of(uint64_t sequence) { return pool().slots[sequence % static_cast<uint64_t>(slot_count())]; }

// The head and the lines, through the worker's own block; false with errno
// set when the file did not take them.
bool write_contents(FILE *stream, const PoolFile &f, char *block)
{
    TextBlock out = start_block_in(stream, block, CHUNK_BYTES);
    block_put(out, f.head.data(), f.head.size());
    put_lines(out, f.texts, f.samples, f.width, f.count);
    return block_finish(out);
}

void fail(Slot &s, Outcome outcome, int error)
{
    s.outcome = outcome;
    s.error = error ? error : EIO;
}

// The whole file closed under its temporary name: it replaces what has its
// name in its turn.
void keep_temporary(Slot &s, FILE *stream)
{
    if (std::fclose(stream) != 0) {
        const int error = errno;
        std::remove(s.temporary);
        return fail(s, Outcome::write_failed, error);
    }
    s.outcome = Outcome::temporary;
}

// A place among the files under way, waited for while they are as many as
// may be.
void take_share(Pool &p)
{
    for (;;) {
        int open = p.files_open.load();
        if (open < p.most_open.load()) {
            if (p.files_open.compare_exchange_weak(open, open + 1))
                return;
            continue;
        }
        auto room = [&p] { return p.files_open.load() < p.most_open.load(); };
        std::unique_lock<std::mutex> lock(p.lock);
        p.waiting_for_share.fetch_add(1);
        p.share_freed.wait(lock, room);
        p.waiting_for_share.fetch_sub(1);
    }
}

void give_share(Pool &p)
{
    p.files_open.fetch_sub(1);
    if (p.waiting_for_share.load() > 0) {
        {
            const std::lock_guard<std::mutex> lock(p.lock);
        }
        p.share_freed.notify_all();
    }
}

// A file's place among those under way, for as long as it holds a descriptor.
struct Share {
    Pool &p;
    explicit Share(Pool &pool) : p(pool) { take_share(p); }
    ~Share() { give_share(p); }
    Share(const Share &) = delete;
    Share &operator=(const Share &) = delete;
};

// After the file could not be opened for want of a descriptor (errno EMFILE
// or ENFILE): fewer files at once from now on, fewer than are under way now,
// and this one tried again once one of the others is done. False when no
// other is under way: one file alone cannot be opened.
bool wait_for_descriptor(Pool &p)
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

// The file's stream: without a name where it can be, else under a temporary
// one (unnamed says which); nullptr with errno set when it cannot be made.
FILE *open_file(Slot &s, bool &unnamed)
{
    const char *name = s.file.name;
    // An unnamed file looks at what has its name only when it finds its
    // name taken: a look before would wait on the folder's lock, which the
    // other workers' namings hold.
    FILE *stream = create_unnamed_file(name);
    unnamed = stream != nullptr;
    if (stream || errno != ENOSYS)
        return stream;
    if (!name_can_take_file(name))
        return nullptr;
    return create_temporary_file(name, s.temporary, sizeof s.temporary);
}

// A worker's whole file: created without a name where it can be (else under
// a temporary one), written, and, when nothing has its name, put in place.
void write_file(Slot &s, char *block)
{
    const char *name = s.file.name;
    s.temporary[0] = '\0';
    s.size = 0;
    Pool &p = pool();
    const Share share(p);
    bool unnamed = false;
    FILE *stream = nullptr;
    while (!(stream = open_file(s, unnamed)))
        if (!wait_for_descriptor(p))
            return fail(s, Outcome::open_failed, errno);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    if (!write_contents(stream, s.file, block)) {
        const int error = errno;
        std::fclose(stream);
        if (!unnamed)
            std::remove(s.temporary);
        return fail(s, Outcome::write_failed, error);
    }
    s.size = std::ftell(stream); // unbuffered: its position is every byte written
    if (!unnamed)
        return keep_temporary(s, stream);
    // A signal noted keeps it from taking any name: it vanishes as it is
    // closed, and the caller ends the run.
    if (signal_noted()) {
        std::fclose(stream);
        s.outcome = Outcome::not_written;
        return;
    }
    if (!link_unnamed_file(stream, name)) {
        // Something has the name: the file takes a temporary one beside
        // it now, and replaces what is there in its turn.
        const bool taken = errno == EEXIST;
        if (!taken || !name_can_take_file(name) ||
            !link_unnamed_file_temporarily(stream, name, s.temporary, sizeof s.temporary)) {
            const int error = errno;
            std::fclose(stream);
            return fail(s, Outcome::open_failed, error);
        }
        return keep_temporary(s, stream);
    }
    if (std::fclose(stream) != 0) {
        const int error = errno;
        std::remove(name);
        return fail(s, Outcome::write_failed, error);
    }
    s.outcome = Outcome::placed;
}

// The next file comes soon after one is done: a spin this long before a
// sleep.
constexpr std::chrono::microseconds SPIN_LIMIT { 200 };

// The next file handed over and not yet taken, if any.
Slot *take_file(Pool &p)
{
    uint64_t next = p.taken.load();
    while (next < p.submitted.load())
        if (p.taken.compare_exchange_weak(next, next + 1))
            return &slot_of(next);
    return nullptr;
}

void worker_body(int)
{
    // The worker's own, for as long as the process runs.
    char *const block = new char[CHUNK_BYTES];
    Pool &p = pool();
    auto posted = [&p] { return p.taken.load() < p.submitted.load(); };
    for (;;) {
        Slot *s = take_file(p);
        if (!s) {
            if (!spin_until(posted, SPIN_LIMIT)) {
                std::unique_lock<std::mutex> lock(p.lock);
                p.workers_asleep.fetch_add(1);
                p.posted.wait(lock, posted);
                p.workers_asleep.fetch_sub(1);
            }
            continue;
        }
        write_file(*s, block);
        s->done.store(true);
        if (p.caller_asleep.load()) {
            {
                const std::lock_guard<std::mutex> lock(p.lock);
            }
            p.finished.notify_all();
        }
    }
}

void start_workers()
{
    const int wanted = std::min(MOST_WORKERS, writer_threads());
    for (int i = 0; i < wanted; ++i) {
        if (!start_helper_thread(worker_body, i))
            break;
        pool().workers = i + 1;
    }
}

void wait_until_done(Slot &s)
{
    auto done = [&s] { return s.done.load(); };
    if (spin_until(done, SPIN_LIMIT))
        return;
    Pool &p = pool();
    std::unique_lock<std::mutex> lock(p.lock);
    p.caller_asleep.store(true);
    p.finished.wait(lock, done);
    p.caller_asleep.store(false);
}

// Takes back one file not reported: removed under whatever name it has.
void take_back(Slot &s)
{
    if (s.outcome == Outcome::placed)
        std::remove(s.file.name);
    else if (s.outcome == Outcome::temporary)
        std::remove(s.temporary);
}

// The oldest file's turn: it replaces what has its name, or it failed.
// Returns the line of a failure ("unable to ..."), nullptr when in place.
const char *put_in_place(Slot &s)
{
    const char *name = s.file.name;
    switch (s.outcome) {
    case Outcome::placed:
        return nullptr;
    case Outcome::open_failed:
        return "unable to open %s\n";
    case Outcome::write_failed:
    case Outcome::not_written: // taken back before its turn: never reported
        return "unable to write %s\n";
    case Outcome::temporary:
        if (!replace_file(s.temporary, name)) {
            s.error = errno;
            return "unable to open %s\n";
        }
        s.outcome = Outcome::placed;
        return nullptr;
    }
    return nullptr;
}

void report_oldest(LogRun &run)
{
    Pool &p = pool();
    Slot &s = slot_of(p.reported);
    // The caller writes files itself while the oldest is not done.
    static char *const block = new char[CHUNK_BYTES];
    while (!s.done.load())
        if (Slot *mine = take_file(p)) {
            write_file(*mine, block);
            mine->done.store(true);
        } else {
            break;
        }
    wait_until_done(s);
    // A signal ends the run before this file is reported or replaces anything.
    if (signal_noted()) {
        pool_abandon();
        end_run_if_signalled();
        return; // only while an end is under way: nothing is left to report
    }
    if (const char *line = put_in_place(s)) {
        const int error = s.error;
        pool_abandon(); // this file too
        file_failed(line, s.file.name, error);
    }
    ++p.reported;
    file_saved(run, s.file.name, s.size);
}

} // namespace

int file_pool_workers()
{
    static std::once_flag once;
    std::call_once(once, start_workers);
    return pool().workers;
}

void pool_write(LogRun &run, const PoolFile &file)
{
    Pool &p = pool();
    while (p.submitted - p.reported >= static_cast<uint64_t>(slot_count()))
        report_oldest(run);
    Slot &s = slot_of(p.submitted.load());
    s.file = file;
    s.done.store(false);
    p.submitted.fetch_add(1);
    if (p.workers_asleep.load() > 0) {
        {
            const std::lock_guard<std::mutex> lock(p.lock);
        }
        p.posted.notify_one();
    }
}

void pool_finish(LogRun &run)
{
    Pool &p = pool();
    while (p.reported < p.submitted)
        report_oldest(run);
}

void pool_abandon()
{
    Pool &p = pool();
    // The files no worker has begun are never written.
    while (Slot *s = take_file(p)) {
        s->outcome = Outcome::not_written;
        s->done.store(true);
    }
    for (uint64_t n = p.reported; n < p.submitted; ++n) {
        Slot &s = slot_of(n);
        wait_until_done(s);
        take_back(s);
    }
    p.reported = p.submitted;
}
