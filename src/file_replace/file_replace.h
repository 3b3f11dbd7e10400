// A waveform file is written under a temporary name beside its final name
// and put in place only when whole, so a file of the final name is always
// either an earlier complete one or the new complete one. The platform's
// part: creating the temporary file, telling whether the final name can take
// a file, and the replacing move.
#pragma once

#include <cstddef>
#include <cstdio>

// Creates a new, empty file in binary mode under a temporary name in the
// folder of name (a hidden name that starts with a dot, so listings and
// patterns of waveform files do not show it), and writes that name into
// temporary. nullptr, with errno set, when it cannot be created.
FILE *create_temporary_file(const char *name, char *temporary, std::size_t size);

// False, with errno set, when what is at name keeps a file from being put
// there (a folder of that name).
bool name_can_take_file(const char *name);

// Moves the temporary file to name, replacing whatever is there; a link at
// name is replaced itself, never written through. False, with errno set,
// when it cannot.
bool replace_file(const char *temporary, const char *name);

// A new file without a name, in binary mode, on the file system of the
// folder of name: it gets a name only through link_unnamed_file and
// vanishes with its stream otherwise, however the process ends. nullptr,
// with errno set, when it cannot be made; errno ENOSYS where the platform
// or the file system has none (a temporary file serves then).
FILE *create_unnamed_file(const char *name);

// Gives the unnamed file the name when nothing has it; false, with errno
// set (EEXIST when something has it, which stays as it is), when it cannot.
bool link_unnamed_file(FILE *file, const char *name);

// Gives the unnamed file a temporary name beside name, as
// create_temporary_file names its files, written into temporary; false,
// with errno set, when it cannot.
bool link_unnamed_file_temporarily(FILE *file, const char *name, char *temporary, std::size_t size);

// The same three for a file held by its descriptor alone, without a
// stream: for threads that write many files at once, each file spared the
// stream's making (a system call of its own) and the C library's list of
// streams, whose lock they would share. -1 where create_unnamed_file gives
// nullptr, with the same errno.
int create_unnamed_descriptor(const char *name);
bool link_unnamed_descriptor(int descriptor, const char *name);
bool link_unnamed_descriptor_temporarily(int descriptor, const char *name, char *temporary, std::size_t size);

// Closes the descriptor; false, with errno set, when the close reports a
// failure (the file's bytes may then be lost).
bool close_descriptor(int descriptor);

// The platform files' part of create_temporary_file: a new file at path,
// created only when none is there (errno EEXIST otherwise), in binary mode,
// with the mode a plain creation gives; and the process's number.
FILE *create_new_file(const char *path);
long process_number();
