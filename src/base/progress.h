// What a run shows on standard error beside the dialog: one progress line,
// updated in place while the acquisitions run and while the files are
// written (only when standard error is a terminal), and one summary line
// after the save. Both stay off until progress_show turns them on, so the
// in-process tests and the fuzz harness see neither.
#pragma once

#include <cstdint>

// line: the progress line; summary: the line after the save.
void progress_show(bool line, bool summary);

// Starts a progress line of `total` steps named step_name ("acquisition",
// "file"); nothing is drawn yet.
void progress_start(const char *step_name, int32_t total);

// Steps done so far and the bytes they moved. Draws the line at most four
// times a second, the first time a quarter second after the start, so a
// phase that short shows nothing.
void progress_step(int32_t done, int64_t bytes);

// Erases the line when it is up, so the next text on the console starts on
// a clean line; the next progress_step draws it again. Called before
// anything else is written while a line may be up.
void progress_hide();

// Erases the line and ends the progress.
void progress_end();

// "zrvlog: 100 files, 12.4 MB, saved in /data/run3": the files, their bytes
// and the current folder, whole.
void progress_summary(int32_t files, int64_t bytes);
