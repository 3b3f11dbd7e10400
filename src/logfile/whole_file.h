// A waveform file made whole before it takes its name: created without a
// name where the platform has such files (it vanishes with its stream if
// it is never named), else under a temporary name beside its own. Once
// every byte is in it, it takes its name where nothing has it, or a
// temporary name beside it, to replace what has its name in its turn. The
// file pool's workers and the dialog's save both write their files so.
#pragma once

#include <cstdio>
#include <string>

struct WholeFile {
    std::FILE *stream = nullptr;
    // Without a stream: the file without a name, held by its descriptor.
    int descriptor = -1;
    bool unnamed = false;  // no name yet (else under temporary)
    std::string temporary; // its temporary name, when it has one
};

// Creates the file's stream, without a stream buffer, for name. look_first:
// what has the name is looked at first (a folder in the way fails now, not
// when the file is whole); a worker does not, since that look waits on the
// folder's lock which other workers' namings hold. by_descriptor: a file
// without a name is held by its descriptor alone (no stream: a thread that
// writes many files at once spares each the stream's making). False, with
// errno set, when it cannot be made.
bool create_whole_file(WholeFile &f, const std::string &name, bool look_first, bool by_descriptor = false);

enum class Naming {
    placed,       // under its name, which nothing had
    temporary,    // closed under a temporary name: replace_by_whole_file puts it in place
    open_failed,  // the name could not take it ("unable to open")
    write_failed, // the close failed ("unable to write")
};

// After every byte is written: names the file (or, for a file made under a
// temporary name, keeps that name) and closes it; error tells why it
// failed. A file that failed is gone.
Naming name_whole_file(WholeFile &f, const std::string &name, int &error);

// Closes the file if open and removes it under its temporary name, if it
// has one: after a failed write, or to take back a file not put in place.
void drop_whole_file(WholeFile &f);

// Puts a file kept under its temporary name in place, replacing what has
// its name (a link itself, never what it points to); false, with errno
// set, when it cannot.
bool replace_by_whole_file(WholeFile &f, const std::string &name);
