#include "run/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bus/bus.h"
#include "printed_status.h"
#include "run/duration.h"

namespace
{

// A whole number from low to high, or also 0 when zero_too; what names the
// range for the message.
CLI::Validator whole_number(int low, int high, const std::string &what, bool zero_too = false)
{
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            int value = 0;
            if (CLI::detail::lexical_cast(text, value) &&
                ((value >= low && value <= high) || (zero_too && value == 0)))
                return {};
            return text + " is not " + what;
        },
        "");
}

// The driver takes any name; one word of printable characters is what a
// configuration can give a board.
CLI::Validator board_name()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            bool printable = !text.empty();
            for (char c : text)
                printable = printable && std::isgraph(static_cast<unsigned char>(c));
            return printable ? std::string {}
                             : "\"" + text + "\" is not a board name: one word of printable characters";
        },
        "");
}

// The source table's number, or its text in any case (CH3, math1,
// CH1,CH2,CH3,CH4), becomes the number.
CLI::Validator source_choice()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            for (int n = 1; n <= SOURCE_ENTRIES; ++n)
                if (same_word(text, SOURCE_NAMES[n - 1]) || text == std::to_string(n)) {
                    text = std::to_string(n);
                    return {};
                }
            return text +
                   " is not a source: 1 to 8, or CH1, CH2, CH3, CH4, MATH1, MATH2, REF1, CH1,CH2,CH3,CH4";
        },
        "");
}

// One of the words, in any case, becomes its first letter.
CLI::Validator one_of(std::vector<std::string> words)
{
    std::string listed;
    for (const std::string &w : words)
        listed += (listed.empty() ? "" : ", ") + w;
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            for (const std::string &w : words)
                if (same_word(text, w.c_str())) {
                    text = w.substr(0, 1);
                    return {};
                }
            return text + " is not one of " + listed;
        },
        "");
}

// A number of acquisitions, 0 to the stream's most, or "forever"; which of
// them a run may have is checked once --stream is known.
CLI::Validator count_choice()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            int value = 0;
            if (text == "forever" ||
                (CLI::detail::lexical_cast(text, value) && value >= 0 && value <= MAX_STREAM_ACQUISITIONS))
                return {};
            return text + " is not a number of acquisitions from 0 to 100 (with --stream: 1 to 1000000, or "
                          "forever)";
        },
        "");
}

CLI::Validator duration_choice()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            return duration_ms(text) > 0 ? std::string {}
                                         : text + " is not a duration from 1ms to 7 days, such as 500ms, "
                                                  "10s, 1.5min or 2h";
        },
        "");
}

CLI::Validator prefix_choice()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            bool fits = !text.empty() && text.size() <= PREFIX_MOST;
            for (char c : text)
                fits = fits && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._+-", c));
            return fits ? std::string {}
                        : "\"" + text + "\" is not a file name prefix: 1 to 64 letters, digits, . _ + or -";
        },
        "");
}

// What --stream needs of the other answers, and what only a stream takes;
// empty when they fit.
std::string stream_conflict(bool stream, const std::string &save, const std::string &header,
                            const std::string &count)
{
    if (!stream) {
        if (count == "forever")
            return "--count forever: only a stream (--stream) goes on until it is stopped";
        if (!count.empty() && std::stoi(count) > MAX_CURVES)
            return "--count: " + count +
                   " is not a number of acquisitions from 0 to 100 (with --stream: 1 to "
                   "1000000, or forever)";
        return {};
    }
    if (save != "b" && save != "a")
        return "--stream writes each acquisition's files as they come: give --save binary or --save ascii";
    if (save == "a" && header.empty())
        return "--stream asks no question before each file: give --header yes or --header no";
    if (count.empty())
        return "--stream needs the number of acquisitions: give --count N (1 to 1000000) or --count forever";
    if (count == "0")
        return "--count 0: a stream takes 1 to 1000000 acquisitions, or forever";
    return {};
}

int usage_error(const std::string &what)
{
    std::fprintf(stderr, "zrvlog: %s (zrvlog --help lists the options)\n", what.c_str());
    return EXIT_USAGE;
}

} // namespace

int read_options(int argc, char **argv, RunOptions &options)
{
    CLI::App app { "zrvlog logs waveforms from a digital storage oscilloscope on GPIB: it asks\n"
                   "for the source, the sample width and the number of acquisitions, runs the\n"
                   "acquisitions, reports the transfer rate and offers to save every curve to a\n"
                   "binary or an ASCII file in the current folder (or DIR of -C). Options answer\n"
                   "any of the questions ahead; with all of them a run reads nothing from\n"
                   "standard input.",
                   "zrvlog" };
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version", "zrvlog " ZRV_VERSION, "print the version and exit");

    std::string resource_text;
    std::string board = "GPIB0";
    int pad = 1;
    int sad = 0;
    CLI::Option *resource_option =
        app.add_option(
               "--resource", resource_text,
               "where the instrument is: GPIB[board]::address[::secondary][::INSTR], "
               "TCPIP[board]::host[::device][::INSTR] (VXI-11; device inst0, or gpib0,N behind a gateway), "
               "TCPIP[board]::host::port::SOCKET (raw SCPI on a TCP port), "
               "or behind a GPIB adapter PRLGX-ASRL[board]::serial port::address[::secondary][::INSTR] or "
               "PRLGX-TCPIP[board]::host[::port]::address[::secondary][::INSTR]")
            ->type_name("RESOURCE");
    CLI::Option *board_option =
        app.add_option("--board", board, "the board's name as the driver knows it (default GPIB0)")
            ->type_name("NAME")
            ->check(board_name());
    CLI::Option *address_option =
        app.add_option("--address", pad, "the instrument's primary address, 0 to 30 (default 1)")
            ->type_name("PAD")
            ->check(whole_number(0, 30, "a primary address, 0 to 30"));
    CLI::Option *secondary_option =
        app.add_option("--secondary", sad, "its secondary address, 96 to 126 (default 0: none)")
            ->type_name("SAD")
            ->check(whole_number(96, 126, "a secondary address, 0 (none) or 96 to 126", true));
    int timeout_seconds = 0;
    CLI::Option *timeout_option = app.add_option("--timeout", timeout_seconds,
                                                 "seconds an exchange may take, 1 to 1000 (default 10; GPIB: "
                                                 "the nearest driver code at or above)")
                                      ->type_name("SECONDS")
                                      ->check(whole_number(1, 1000, "a time-out in seconds, 1 to 1000"));
    app.add_flag("--scan", options.scan,
                 "list what answers on the bus (of --board or --resource) with its ID? reply, and exit");
    int source = 0;
    int width = 0;
    std::string save;
    std::string header;
    CLI::Option *source_option =
        app.add_option("--source", source, "the source: 1 to 8 or its name (CH3, MATH1, CH1,CH2,CH3,CH4)")
            ->type_name("N|NAME")
            ->transform(source_choice());
    CLI::Option *width_option = app.add_option("--width", width, "bytes a sample, 1 or 2")
                                    ->type_name("1|2")
                                    ->check(whole_number(1, 2, "a sample width, 1 or 2"));
    std::string count_text;
    CLI::Option *count_option =
        app.add_option("--count", count_text,
                       "acquisitions, 0 to 100 (0 to 25 with four channels); with --stream 1 to 1000000 "
                       "or forever")
            ->type_name("N|forever")
            ->check(count_choice());
    CLI::Option *save_option = app.add_option("--save", save, "the files: no, binary or ascii")
                                   ->type_name("no|binary|ascii")
                                   ->transform(one_of({ "no", "binary", "ascii" }));
    CLI::Option *header_option = app.add_option("--header", header, "a header on every ASCII file: yes or no")
                                     ->type_name("yes|no")
                                     ->transform(one_of({ "yes", "no" }));
    CLI::Option *no_wait_option = app.add_flag("--no-wait", options.given.no_wait,
                                               "wait for neither Enter (after the banner, before the start)");
    CLI::Option *directory_option =
        app.add_option("-C,--directory", options.directory, "write the files in DIR, made when missing")
            ->type_name("DIR")
            ->check(CLI::Validator(
                [](std::string &text) {
                    return text.empty() ? std::string("an empty folder name") : std::string {};
                },
                ""));
    CLI::Option *stream_option = app.add_flag(
        "--stream", options.given.stream,
        "write each acquisition's files while the next one runs (with --save binary|ascii and --count): "
        "no cap on the count, and a few curves in memory whatever it is");
    std::string every_text;
    CLI::Option *every_option =
        app.add_option("--every", every_text,
                       "start acquisition k at the start + k times DURATION (500ms, 10s, 1min, 2h)")
            ->type_name("DURATION")
            ->check(duration_choice());
    std::string prefix;
    CLI::Option *prefix_option =
        app.add_option("--prefix", prefix, "TEXT before every file name (letters, digits, . _ + -)")
            ->type_name("TEXT")
            ->check(prefix_choice());
    app.add_flag("-q,--quiet", options.quiet, "no progress line and no summary on standard error");
    app.footer("Without options the run is the dialog alone. zrvlog(1) describes the dialog,\n"
               "the files, the exit statuses and the driver it loads.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) { // --help, --version
        return printed_status(app, e, "zrvlog");
    } catch (const CLI::ParseError &e) {
        return usage_error(e.what());
    }
    if (resource_option->count() &&
        (board_option->count() || address_option->count() || secondary_option->count()))
        return usage_error("--resource names the instrument whole; --board, --address and --secondary "
                           "cannot go with it");
    if (resource_option->count()) {
        const std::string why = parse_resource(resource_text, options.resource);
        if (!why.empty())
            return usage_error("--resource " + why);
    } else {
        options.resource = gpib_resource(board, pad, sad);
    }
    if (options.scan) {
        if (address_option->count() || secondary_option->count())
            return usage_error(
                "--scan looks at every address of the bus; --address and --secondary cannot go "
                "with it");
        for (const CLI::Option *run_only :
             { source_option, width_option, count_option, save_option, header_option, no_wait_option,
               directory_option, stream_option, every_option, prefix_option })
            if (run_only->count())
                return usage_error("--scan lists what answers and runs no acquisition; " +
                                   run_only->get_name() + " cannot go with it");
        if (!can_scan(options.resource))
            return usage_error("--scan: " + options.resource.text + " cannot list what answers on its bus");
    }
    if (timeout_option->count()) {
        options.resource.timeout_ms = timeout_seconds * 1000;
        options.resource.timeout_chosen = true;
    }
    if (header_option->count() && save_option->count() && save != "a")
        return usage_error("--header: only ASCII files have a header, and --save " +
                           std::string(save == "b" ? "binary" : "no") + " writes none");

    if (const std::string why = stream_conflict(options.given.stream, save, header, count_text); !why.empty())
        return usage_error(why);

    options.given.source_number = source;
    options.given.width = width;
    options.given.acquisitions_given = count_option->count() > 0;
    options.given.forever = count_text == "forever";
    options.given.acquisitions = options.given.forever || count_text.empty() ? 0 : std::stoi(count_text);
    options.given.every_ms = every_text.empty() ? 0 : duration_ms(every_text);
    std::snprintf(options.given.prefix, sizeof options.given.prefix, "%s", prefix.c_str());
    options.given.save = save.empty() ? '\0' : save[0];
    options.given.header = header.empty() ? '\0' : header[0];
    return OPTIONS_RUN;
}
