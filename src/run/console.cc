#include "run/console.h"

#include <climits>

namespace {

FILE *input_stream = nullptr;

FILE *in()
{
    return input_stream ? input_stream : stdin;
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space; returns the first other character (already taken) or EOF.
int skip_blanks()
{
    std::fflush(stdout);
    int c;
    do {
        c = std::getc(in());
    } while (c != EOF && is_blank(c));
    return c;
}

} // namespace

void console_set_input(FILE *stream)
{
    input_stream = stream;
}

bool read_word(char *dest, std::size_t size)
{
    int c = skip_blanks();
    if (c == EOF)
        return false;
    std::size_t kept = 0;
    while (c != EOF && !is_blank(c)) {
        if (kept + 1 < size)
            dest[kept++] = static_cast<char>(c);
        c = std::getc(in());
    }
    if (c != EOF)
        std::ungetc(c, in());
    if (size > 0)
        dest[kept] = '\0';
    return true;
}

NumberRead read_number(int32_t &value)
{
    int c = skip_blanks();
    if (c == EOF)
        return NumberRead::end_of_input;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(in());
    }
    if (c < '0' || c > '9') {
        if (c != EOF)
            std::ungetc(c, in());
        return NumberRead::no_number;
    }
    // Accumulate as a negative number so INT_MIN itself fits.
    long long magnitude = 0;
    bool overflow = false;
    while (c >= '0' && c <= '9') {
        if (!overflow) {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > static_cast<long long>(INT32_MAX) + 1)
                overflow = true;
        }
        c = std::getc(in());
    }
    if (c != EOF)
        std::ungetc(c, in());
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
        c = std::getc(in());
    } while (c != EOF && c != '\n');
}

int read_char()
{
    std::fflush(stdout);
    return std::getc(in());
}

void wait_for_enter()
{
    (void)read_char();
}
