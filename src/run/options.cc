#include "run/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

int read_options(int argc, char **argv, RunOptions &options)
{
    (void)options;
    CLI::App app { "zrvlog logs waveforms from a digital storage oscilloscope on GPIB: it asks\n"
                   "for the source, the sample width and the number of acquisitions, runs the\n"
                   "acquisitions, reports the transfer rate and offers to save every curve to a\n"
                   "binary or an ASCII file in the current folder.",
                   "zrvlog" };
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version", "zrvlog " ZRV_VERSION, "print the version and exit");
    app.footer("Without options the run is the dialog alone. zrvlog(1) describes the dialog,\n"
               "the files, the exit statuses and the driver it loads.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) { // --help, --version: printed on standard output
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "zrvlog: %s (zrvlog --help lists the options)\n", e.what());
        return EXIT_USAGE;
    }
    return OPTIONS_RUN;
}
