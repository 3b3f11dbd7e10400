#include "base/console.h"

#include <cctype>
#include <climits>

#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"

namespace
{

FILE *input_stream = nullptr;

// The latest read took part of a line and left the rest unread, its line
// end included.
bool line_open = false;

FILE *in() { return input_stream ? input_stream : stdin; }

// Takes one character. A signal noted before it, or one that cut the read
// short (input then ends), ends the run here.
int next_char()
{
    end_run_if_signalled();
    const int c = std::getc(in());
    if (c == EOF) {
        settle_console_signal();
        end_run_if_signalled();
    }
    return c;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips white space; returns the first other character (already taken) or EOF.
int skip_blanks()
{
    flush_standard_output();
    int c;
    do {
        c = next_char();
    } while (c != EOF && is_blank(c));
    return c;
}

} // namespace

void console_set_input(FILE *stream)
{
    input_stream = stream;
    line_open = false;
}

bool read_word(char *dest, std::size_t size)
{
    int c = skip_blanks();
    line_open = false;
    if (c == EOF)
        return false;
    std::size_t kept = 0;
    while (c != EOF && !is_blank(c)) {
        if (kept + 1 < size)
            dest[kept++] = static_cast<char>(c);
        c = next_char();
    }
    if (c != EOF)
        std::ungetc(c, in());
    line_open = c != EOF;
    if (size > 0)
        dest[kept] = '\0';
    return true;
}

NumberRead read_number(int32_t &value)
{
    int c = skip_blanks();
    line_open = c != EOF;
    if (c == EOF)
        return NumberRead::end_of_input;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = next_char();
    }
    if (c < '0' || c > '9') {
        if (c != EOF)
            std::ungetc(c, in());
        line_open = c != EOF;
        return NumberRead::no_number;
    }
    // The magnitude may reach INT32_MAX + 1, so INT32_MIN itself fits.
    long long magnitude = 0;
    bool overflow = false;
    while (c >= '0' && c <= '9') {
        if (!overflow) {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > static_cast<long long>(INT32_MAX) + 1)
                overflow = true;
        }
        c = next_char();
    }
    if (c != EOF)
        std::ungetc(c, in());
    line_open = c != EOF;
    if (!negative && magnitude > INT32_MAX)
        overflow = true;
    if (overflow) {
        value = negative ? INT32_MIN : INT32_MAX;
        return NumberRead::out_of_range;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return NumberRead::ok;
}

void discard_line()
{
    int c;
    do {
        c = next_char();
    } while (c != EOF && c != '\n');
    line_open = false;
}

int read_char()
{
    flush_standard_output();
    const int c = next_char();
    line_open = c != EOF && c != '\n';
    return c;
}

bool console_line_open() { return line_open; }

void wait_for_enter() { (void)read_char(); }

void ask_number(const char *prompt, int32_t &field, int32_t low, int32_t high)
{
    for (;;) {
        progress_hide();
        std::fputs(prompt, stdout);
        const NumberRead result = read_number(field);
        if (field >= low && field <= high)
            return;
        if (result == NumberRead::no_number)
            discard_line();
        else if (result == NumberRead::end_of_input)
            end_run_input_ended();
    }
}

bool ask_word(LogRun &run, const char *prompt)
{
    progress_hide();
    std::fputs(prompt, stdout);
    return read_word(run.command, sizeof run.command);
}

bool answer_is(const LogRun &run, char letter)
{
    // run.command may hold an unterminated 80-byte scale reply when input
    // ended before a word: look at two bytes at most.
    return std::tolower(static_cast<unsigned char>(run.command[0])) == letter && run.command[1] == '\0';
}

bool ask_letter(LogRun &run, const char *prompt, char letter)
{
    (void)ask_word(run, prompt);
    return answer_is(run, letter);
}
