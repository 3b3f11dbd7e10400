// Console reads and questions shared by every phase. All of them take their characters from
// one buffered input stream, so what one read leaves unread is met by the
// next (answers typed ahead on one line, the line end after a number).
// Standard output is flushed before each read, so a prompt always shows
// before the program waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/log_run.h"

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

// True when the latest read took part of an input line and left the rest of
// it unread, its line end included (the line end after a number answer).
bool console_line_open();

// Takes one character of input and discards it; returns at once when a
// character is already buffered or input has ended.
void wait_for_enter();

// Asks until field holds low..high. A failed read keeps the field's value,
// which ends the question when that value is accepted; otherwise the rest of
// the line is dropped so the same text is not met again. Input that ends
// before an accepted answer ends the run (end_run_input_ended).
void ask_number(const char *prompt, int32_t &field, int32_t low, int32_t high);

// Prints the prompt, reads one answer word into run.command and tells whether
// it is exactly the letter, in either case. When input ends before a word,
// run.command keeps what it held and that is compared.
bool ask_letter(LogRun &run, const char *prompt, char letter);

// Prints the prompt and reads one answer word into run.command: false,
// with run.command as it was, when input ends before a word.
bool ask_word(LogRun &run, const char *prompt);

// Whether the answer in run.command is exactly the letter, in either case.
bool answer_is(const LogRun &run, char letter);

// The stream the reads take from; standard input unless a test or harness
// sets another. Passing nullptr restores standard input.
void console_set_input(FILE *in);
