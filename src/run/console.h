// Console reads shared by every phase. All of them take their characters from
// one buffered input stream, so what one read leaves unread is met by the
// next (answers typed ahead on one line, the line end after a number).
// Standard output is flushed before each read, so a prompt always shows
// before the program waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class NumberRead {
    ok,           // digits taken; the value is stored
    no_number,    // no digit could be taken; the value is unchanged and the
                  // character that stopped the read is still unread
    out_of_range, // digits taken but the number does not fit; the value is
                  // set to the nearest int limit, which no question accepts
    end_of_input, // input ended before any digit; the value is unchanged
};

// Word read, "%s" semantics: skips white space, then takes the characters up
// to the next white space, which stays unread. Keeps at most size - 1 of them
// (always terminated); the rest of a longer word is consumed and dropped.
// Returns false, leaving dest unchanged, when input ends before a word.
bool read_word(char *dest, std::size_t size);

// Number read, "%d" semantics: skips white space, takes an optional sign and
// decimal digits up to the first other character, which stays unread.
NumberRead read_number(int32_t &value);

// Drops the rest of the current input line, its line end included.
void discard_line();

// Takes the next character of input; EOF at end of input.
int read_char();

// Takes one character of input and discards it; returns at once when a
// character is already buffered or input has ended.
void wait_for_enter();

// The stream the reads take from; standard input unless a test or harness
// sets another. Passing nullptr restores standard input.
void console_set_input(FILE *in);
