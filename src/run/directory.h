// The folder the waveform files go to (-C DIR).
#pragma once

#include <string>

// Makes the folder, with any missing parents, and turns its name into a
// whole path, so that entering it later does not depend on the current
// folder. False, after one line on standard error, when it cannot be made,
// is not a folder or takes no file.
bool make_directory(std::string &directory);

// For a save given ahead without -C: whether the current folder exists and
// takes a file. False after one line on standard error.
bool check_current_folder();

// Makes the folder the current one; the run ends with status 1 when it
// cannot be entered.
void enter_directory(const std::string &directory);
