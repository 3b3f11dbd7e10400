#include "base/progress.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>

#include "base/clock.h"
#include "base/run_end.h"

namespace
{

constexpr int64_t REDRAW_MS = 250;

struct Progress {
    bool line_wanted = false;
    bool summary_wanted = false;
    bool running = false;
    const char *step_name = "";
    int32_t total = 0;
    int64_t start_ms = 0;
    int64_t drawn_ms = 0;
    std::size_t shown = 0; // characters of the line now on the terminal; 0 when none
};

Progress progress;

// Decimal units, one digit after the point: "752 bytes", "3.2 kB", "12.4 MB".
std::string size_text(int64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char *const units[] = { "kB", "MB", "GB", "TB" };
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    value /= 1000.0;
    // 999.96 kB would print as 1000.0 kB: that is 1.0 MB.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// The line goes out in one write, so the terminal never shows half of it.
void put_line(const std::string &text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void erase()
{
    if (progress.shown == 0)
        return;
    put_line("\r" + std::string(progress.shown, ' ') + "\r");
    progress.shown = 0;
}

} // namespace

void progress_show(bool line, bool summary)
{
    progress.line_wanted = line;
    progress.summary_wanted = summary;
}

void progress_start(const char *step_name, int32_t total)
{
    if (!progress.line_wanted)
        return;
    erase();
    progress.running = true;
    progress.step_name = step_name;
    progress.total = total;
    progress.start_ms = progress.drawn_ms = clock_ms();
}

void progress_step(int32_t done, int64_t bytes)
{
    if (!progress.running)
        return;
    const int64_t now = clock_ms();
    if (now - progress.drawn_ms < REDRAW_MS)
        return;
    progress.drawn_ms = now;
    char counts[64];
    // A stream that goes on until it is stopped has no total.
    if (progress.total > 0)
        std::snprintf(counts, sizeof counts, "%s %d/%d  ", progress.step_name, static_cast<int>(done),
                      static_cast<int>(progress.total));
    else
        std::snprintf(counts, sizeof counts, "%s %d  ", progress.step_name, static_cast<int>(done));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "  %.1f s", static_cast<double>(now - progress.start_ms) / 1000.0);
    const std::string text = counts + size_text(bytes) + seconds;
    // What standard output holds goes out first, above the line.
    flush_standard_output();
    // Blanks cover what a longer line before left.
    const std::size_t cover = progress.shown > text.size() ? progress.shown - text.size() : 0;
    put_line("\r" + text + std::string(cover, ' '));
    progress.shown = text.size() + cover;
}

void progress_hide()
{
    if (progress.shown == 0)
        return;
    // Standard output may share the terminal: what it holds goes first, then
    // the line is erased before the text that follows.
    flush_standard_output();
    erase();
}

void progress_end()
{
    progress_hide();
    progress.running = false;
}

void progress_summary(int32_t files, int64_t bytes)
{
    if (!progress.summary_wanted)
        return;
    std::string folder = ".";
    try {
        folder = std::filesystem::current_path().string();
    } catch (const std::exception &) {
        // No current folder to name (removed meanwhile, or not representable).
    }
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %d %s, %s, saved in %s\n", static_cast<int>(files),
                 files == 1 ? "file" : "files", size_text(bytes).c_str(), folder.c_str());
}
