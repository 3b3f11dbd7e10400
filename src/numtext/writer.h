// What the fast writers of one save (or one conversion) hold: their helper
// threads, their blocks and the lines filled ahead, and, for the logger,
// its file pool. One Writer is made where a save begins and passed by
// reference to everything that writes; its threads are started on first
// need and stopped and joined when it is destroyed, so the next save in
// the same process starts afresh.
//
// A run may end inside a save (end_run exits the process from the saving
// thread). The Writer is then never destroyed: it is an object of the
// saving function, not a static, so the exit neither runs its destructor
// nor waits for its threads, and they end with the process, asleep or
// filling memory that is never freed. Nothing it owns is destroyed under a
// thread that still uses it (a condition variable destroyed under a
// sleeper can block the exit for ever). The file pool's workers are
// waited for before any end of the run the pool itself makes.
#pragma once

#include <cstddef>
#include <memory>

struct HelperCrew; // numtext/helpers.cc
struct BlockStore; // numtext/text_block.cc
struct FilePool;   // the logger's file pool, logfile/file_pool.cc

enum class WriterUse {
    // Helper threads share the filling of the blocks and the making of
    // texts; two blocks of 1 MiB, one written while the next is filled.
    with_helpers,
    // One of several threads that write files of their own at once: the
    // calling thread does all its work, through one block of 512 kB.
    alone,
};

struct Writer {
    explicit Writer(WriterUse use = WriterUse::with_helpers);
    // Takes back the pool's files not reported, forgets the lines filled
    // ahead, then stops and joins every thread.
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    const WriterUse use;
    // Each part made on its first use by the file that owns it.
    std::unique_ptr<HelperCrew, void (*)(HelperCrew *)> helpers { nullptr, nullptr };
    std::unique_ptr<BlockStore, void (*)(BlockStore *)> blocks { nullptr, nullptr };
    std::unique_ptr<FilePool, void (*)(FilePool *)> pool { nullptr, nullptr };
};
