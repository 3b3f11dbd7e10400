// The three standard streams, made safe at the start of the program.
#pragma once

// Opens each of standard input, output and error that is closed on the null
// device, so no file the run opens can take its place (a data file becoming
// standard output and the prompts written into it).
void open_missing_standard_streams();
