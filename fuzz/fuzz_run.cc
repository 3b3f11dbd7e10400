#include "fuzz_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
// AddressSanitizer's view of memory, where the build has it.
#if defined(__SANITIZE_ADDRESS__)
#define ZFUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZFUZZ_ASAN 1
#endif
#endif
#ifdef ZFUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "base/console.h"
#include "base/log_run.h"
#include "base/run_end.h"
#include "bus/gpib.h"
#include "run/run.h"
#include "run_capture.h"
#include "script_driver.h"

namespace fs = std::filesystem;

// The expected ASCII lines round every product and sum on its own, as the
// writer must: no fused multiply-add.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace zfuzz
{

namespace
{

// The run record lives outside any stack frame, as in the program.
LogRun run;

// The reads and writes that reached past their buffer, whether or not the
// instrument sent that much (an overrun that a short reply hides), and
// commands written with their NUL.
std::vector<std::string> buffer_faults;

// One folder per process; each input runs in root/run, emptied afterwards.
const fs::path &sandbox_root()
{
    // Never destroyed: the exit handler that removes the folder needs it.
    static const fs::path *root = [] {
        std::string pattern = (fs::temp_directory_path() / "zrvfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("zrvfuzz: mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(sandbox_root(), ignored);
        });
        return new fs::path(pattern);
    }();
    return *root;
}

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string digits_of(long long v) { return std::to_string(v); }

bool parse_name(const std::string &name, int &acquisition, int &channel, bool &binary)
{
    int used = 0;
    if (std::sscanf(name.c_str(), "hlv%d-%d%n", &acquisition, &channel, &used) != 2)
        return false;
    const std::string rest = name.substr(static_cast<std::size_t>(used));
    binary = rest == "-.isf";
    return (binary || rest == ".dat") &&
           name == "hlv" + std::to_string(acquisition) + "-" + std::to_string(channel) + rest;
}

// The names that follow "Waveforms saved in " up to " file\n", in order,
// from the given offset on (after the banner, which may spell anything).
std::vector<std::string> saved_files(const std::string &out, std::size_t from)
{
    constexpr std::string_view head = "Waveforms saved in ", tail = " file\n";
    std::vector<std::string> names;
    for (std::size_t at = out.find(head, from); at != std::string::npos; at = out.find(head, at + 1)) {
        const std::size_t start = at + head.size();
        const std::size_t end = out.find(tail, start);
        if (end == std::string::npos)
            break;
        names.push_back(out.substr(start, end - start));
    }
    return names;
}

// The preamble as the program must hold it: the bytes of the reply up to its
// first line feed.
std::string preamble_of(const DriverLog &log, int c)
{
    const std::string &reply = log.preamble_reply[c];
    return reply.substr(0, reply.find('\n'));
}

void check_binary_file(Outcome &o, const std::string &name, const std::string &data, int c, int k)
{
    const DriverLog &log = driver_log();
    std::string expected = preamble_of(log, c);
    const long long rb = run.record_bytes;
    expected += ";:CURVE #" + std::to_string(digits_of(rb).size()) + digits_of(rb);
    if (run.curves[k])
        expected.append(reinterpret_cast<const char *>(run.curves[k]), static_cast<std::size_t>(rb) + 1);
    if (data.size() != expected.size())
        o.violations.push_back(name + ": " + std::to_string(data.size()) + " bytes, its layout gives " +
                               std::to_string(expected.size()));
    else if (data != expected)
        o.violations.push_back(name + ": the bytes differ from preamble, block header and curve");
}

// One "%e" number as the waveform files hold it: the C library's digits,
// the exponent widened to a sign and three digits, NaN without a sign.
void put_number(std::string &out, double v, int precision)
{
    char text[64];
    int n = std::snprintf(text, sizeof text, "%.*e", precision, v);
    const char *t = text;
    if (std::isnan(v)) {
        t = "nan";
        n = 3;
    } else if (n >= 4 && text[n - 4] == 'e') {
        text[n + 1] = '\0';
        text[n] = text[n - 1];
        text[n - 1] = text[n - 2];
        text[n - 2] = '0';
        ++n;
    }
    out.append(t, static_cast<std::size_t>(n));
}

// One byte as the program's texts escape it.
std::string escaped_byte(unsigned char b)
{
    if (b == '\n')
        return "\\n";
    if (b == '\r')
        return "\\r";
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    return hex;
}

// Instrument text as a header line: up to its first line end, control
// bytes escaped; whether a line end was there.
std::string header_line_of(const std::string &text, bool &cut)
{
    const std::size_t end = text.find_first_of("\n\r");
    cut = end != std::string::npos;
    std::string line;
    for (char ch : text.substr(0, end)) {
        const auto b = static_cast<unsigned char>(ch);
        line += b < 0x20 || b == 0x7f ? escaped_byte(b) : std::string(1, ch);
    }
    return line;
}

// The ASCII file's header, as its layout gives it: the identification (its
// line end, when it has one, an empty line) and the preamble, one line each.
std::string ascii_header(const DriverLog &log, int c)
{
    const long long rb = run.record_bytes;
    std::string id = log.id_reply.substr(0, 79);
    bool id_cut = false, preamble_cut = false;
    const std::string id_line = header_line_of(id.substr(0, id.find('\0')), id_cut);
    return id_line + (id_cut ? "\n\n" : "\n") + run.date_text + "," + run.time_text + "\n" +
           header_line_of(preamble_of(log, c), preamble_cut) + "\n" + ":;CURVE #" +
           std::to_string(digits_of(rb).size()) + digits_of(rb) + "\n";
}

// The identification as the banner shows it: control bytes and bytes from
// 0x7F up escaped, but for a line feed that ends it.
std::string banner_of(const std::string &id)
{
    const bool ends_line = !id.empty() && id.back() == '\n';
    std::string shown;
    for (char ch : id.substr(0, ends_line ? id.size() - 1 : id.size())) {
        const auto b = static_cast<unsigned char>(ch);
        shown += b < 0x20 || b >= 0x7f ? escaped_byte(b) : std::string(1, ch);
    }
    return ends_line ? shown + "\n" : shown;
}

// The point lines of curve k, computed here from the formulas,
// independently of the program's writer.
std::string ascii_points(int c, int k)
{
    const long long rb = run.record_bytes;
    const bool f2 = run.family == FAMILY_2;
    const int xp = f2 ? 3 : rb > 15000 ? 5 : 3;
    const int yp = run.width == 1 ? (f2 ? 2 : 3) : 6;
    const unsigned char *b = run.curves[k];
    std::string out;
    out.reserve(static_cast<std::size_t>(rb > 0 ? rb : 0) * 24);
    for (long long p = 0, n = 0; p < rb; p += run.width == 1 ? 1 : 2, ++n) {
        const int s =
            run.width == 1 ? static_cast<signed char>(b[p]) : 256 * static_cast<signed char>(b[p + 1]) + b[p];
        double x;
        if (f2) {
            const double scaled = static_cast<double>(n) * run.xincr[c];
            x = scaled + run.xzero[c];
        } else {
            x = static_cast<double>(n - static_cast<long long>(run.pt_off[c])) * run.xincr[c];
        }
        const double scaled = (static_cast<double>(s) - run.yoff[c]) * run.ymult[c];
        const double y = f2 && run.width == 1 ? scaled : scaled + run.yzero[c];
        put_number(out, x, xp);
        out += ',';
        put_number(out, y, yp);
        out += '\n';
    }
    return out;
}

void check_ascii_file(Outcome &o, const std::string &name, const std::string &data, int c, int k)
{
    const std::string header = ascii_header(driver_log(), c);
    const std::string points = ascii_points(c, k);
    const bool headed =
        data.size() == header.size() + points.size() && data.compare(0, header.size(), header) == 0;
    if (data.compare(headed ? header.size() : 0, std::string::npos, points) == 0)
        return;
    o.violations.push_back(name + ": " + std::to_string(data.size()) + " bytes, its layout gives " +
                           std::to_string(points.size()) + " (or " +
                           std::to_string(header.size() + points.size()) + " with the header)");
}

void check_saved(Outcome &o, const Script &script, const fs::path &dir, std::size_t after_banner)
{
    const DriverLog &log = driver_log();
    const std::vector<std::string> saved = saved_files(o.out, after_banner);
    // Every end leaves only the files reported as saved (a failure end
    // removes the one it was writing), and a normal end saves every curve
    // once it saves any. The obstacles were there before.
    std::size_t unreported = 0;
    for (const std::string &name : o.files)
        if (std::find(saved.begin(), saved.end(), name) == saved.end() &&
            std::none_of(script.obstacles.begin(), script.obstacles.end(),
                         [&](const Obstacle &ob) { return ob.name() == name; }))
            ++unreported;
    if (unreported > 0)
        o.violations.push_back(std::to_string(unreported) + " files left that were not reported as saved");
    if (!o.ended && !saved.empty() && saved.size() != static_cast<std::size_t>(run.curve_count))
        o.violations.push_back(std::to_string(saved.size()) + " files reported as saved for " +
                               std::to_string(run.curve_count) + " curves");
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const std::string &name = saved[i];
        if (std::find(saved.begin(), saved.begin() + static_cast<long>(i), name) !=
            saved.begin() + static_cast<long>(i))
            o.violations.push_back(name + ": reported as saved twice");
        int a = 0, c = 0;
        bool binary = false;
        if (!parse_name(name, a, c, binary)) {
            o.violations.push_back("reported as saved under an unexpected name: " + name);
            continue;
        }
        const int k = (a - 1) * run.channels + (c - 1);
        if (a < 1 || c < 1 || c > run.channels || k >= run.curve_count) {
            o.violations.push_back(name + ": no such curve in this run");
            continue;
        }
        if (!log.preamble_read[c - 1]) {
            o.violations.push_back(name + ": saved without its channel's preamble read");
            continue;
        }
        // The preamble is the logged curve's own: the selected source with
        // one curve an acquisition, else the channel of the position.
        const std::string source = run.channels == 1 ? std::string(run.source) : "CH" + std::to_string(c);
        if (log.preamble_query[c - 1] != "DATA:SOURCE " + source + ";:HEADER ON;VERBOSE ON;WFMPRE?")
            o.violations.push_back(
                name + ": its preamble was asked of another source: " + log.preamble_query[c - 1]);
        // A link in the way (to /dev/full) is replaced by the file itself.
        std::error_code ec;
        if (fs::symlink_status(dir / name, ec).type() != fs::file_type::regular) {
            o.violations.push_back(name + ": reported as saved but not there");
            continue;
        }
        const std::string data = slurp(dir / name);
        if (binary)
            check_binary_file(o, name, data, c - 1, k);
        else
            check_ascii_file(o, name, data, c - 1, k);
    }
}

bool ends_with(const std::string &s, std::string_view tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every end says why and takes offline what it should: a bus
// report's message decides which descriptors go offline (device 1, board 0),
// and every other end takes none.
void check_end(Outcome &o)
{
    const DriverLog &log = driver_log();
    std::vector<int> released;
    const std::size_t status_line = o.out.rfind("ibsta=&H");
    const bool bus_report = o.ended && status_line != std::string::npos &&
                            o.out.find('\n', o.out.find("ibcntl= ", status_line)) + 1 == o.out.size() &&
                            o.out.find("ibcntl= ", status_line) != std::string::npos;
    // A reply that is not what the run must have (a curve block's framing, a
    // record length that is no number of points, a preamble or scale reply
    // cut short, empty or without its values) is said on standard error and
    // takes both offline.
    const std::size_t err_line = o.err.rfind('\n', o.err.size() >= 2 ? o.err.size() - 2 : 0);
    const std::string last_err = o.err.substr(err_line == std::string::npos ? 0 : err_line + 1);
    const bool reply_fault = o.ended && !bus_report &&
                             (last_err.starts_with("zrvlog: CURVE? reply is not a ") ||
                              last_err.starts_with("zrvlog: the record length reply ") ||
                              last_err.starts_with("zrvlog: the preamble reply for ") ||
                              last_err.starts_with("zrvlog: the scale reply for "));
    if (reply_fault) {
        released = { 1, 0 };
    } else if (bus_report) {
        // The message is the line before the status line.
        const std::size_t start = status_line < 2 ? 0 : o.out.rfind('\n', status_line - 2) + 1;
        const std::string message = status_line == 0 ? "" : o.out.substr(start, status_line - 1 - start);
        if (ends_with(message, "ibfind Error: Unable to find board!"))
            released = {};
        else if (ends_with(message, "ibdev Error: Unable to find device!"))
            released = { 0 };
        else if (message.find(" Error") != std::string::npos)
            released = { 1, 0 };
        else
            o.violations.push_back("a bus report ends the run without a message: " + message);
    } else if (o.ended) {
        static const char *const texts[] = {
            "OUT OF MEMORY \n",
            "Your GPIB Timed Out before ACQ was complete\n",
            " Your GPIB Recieved a SRQ from another Device\n",
        };
        bool said = o.err.find("standard input ended") != std::string::npos;
        for (const char *t : texts)
            said = said || ends_with(o.out, t);
        const std::size_t last_line = o.out.rfind('\n', o.out.size() - 2);
        const std::string last = o.out.substr(last_line == std::string::npos ? 0 : last_line + 1);
        // After a prompt on the same line.
        said = said || last.find("unable to open hlv") != std::string::npos ||
               last.find("unable to write hlv") != std::string::npos;
        if (!said)
            o.violations.push_back("the run ended without saying why");
    }
    if (log.offline != released || (!released.empty() && log.calls_after_offline != 0))
        o.violations.push_back("descriptors taken offline: " + std::to_string(log.offline.size()) +
                               " (the end gives " + std::to_string(released.size()) + "), " +
                               std::to_string(log.calls_after_offline) + " calls after");
}

void check(Outcome &o, const Script &script, const fs::path &root, const fs::path &dir)
{
    check_end(o);
    o.violations.insert(o.violations.end(), buffer_faults.begin(), buffer_faults.end());
    const DriverLog &log = driver_log();
    if (log.budget_exceeded)
        o.violations.push_back("the run made more driver calls than its budget");
    if (o.ended && o.status != 1)
        o.violations.push_back("a failure end with exit status " + std::to_string(o.status));

    // The banner holds the identification text, escaped: its first 79 bytes
    // up to any NUL, whatever conversions they spell.
    std::size_t after_banner = o.out.size();
    if (log.id_read && !(log.id_status & gpib::ERR)) {
        std::string id = log.id_reply.substr(0, 79);
        id = id.substr(0, id.find('\0'));
        const std::string banner = "\n" + std::string(18, ' ') + banner_of(id) + "\n" + std::string(25, ' ') +
                                   "ZRV AUTO LOG PROGRAM\n";
        if (o.out.compare(0, banner.size(), banner) != 0)
            o.violations.push_back("the banner does not show the identification text escaped");
        else
            after_banner = banner.size();
    }

    // Nothing but the working folder.
    for (const auto &entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name != "run")
            o.violations.push_back("written outside the working folder: " + name);
    }
    for (const auto &entry : fs::directory_iterator(dir))
        o.files.push_back(entry.path().filename().string());
    std::sort(o.files.begin(), o.files.end());
    for (const std::string &name : o.files) {
        int a, c;
        bool binary;
        if (!parse_name(name, a, c, binary))
            o.violations.push_back("a file of unexpected name: " + name);
    }
    check_saved(o, script, dir, after_banner);
}

// Bytes from p to the end of the buffer it lies in: a text field of the run
// record or a curve buffer; -1 for any other memory (the program's own
// scratch areas, which AddressSanitizer bounds instead).
long room_at(const void *p)
{
    const auto *b = static_cast<const unsigned char *>(p);
    auto in = [b](const void *field, std::size_t size) {
        const auto *f = static_cast<const unsigned char *>(field);
        return b >= f && b < f + size ? static_cast<long>(f + size - b) : -1L;
    };
    long room = -1;
    for (int c = 0; c < MAX_CHANNELS && room < 0; ++c)
        room = in(run.preambles[c], sizeof run.preambles[c]);
    for (auto [field, size] : { std::pair<const void *, std::size_t> { run.id_text, sizeof run.id_text },
                                { run.command, sizeof run.command },
                                { run.record_length_text, sizeof run.record_length_text },
                                { run.source, sizeof run.source } }) {
        if (room < 0)
            room = in(field, size);
    }
    for (int k = 0; k < run.curve_count && k < MAX_CURVES && room < 0; ++k)
        if (run.curves[k])
            room = in(run.curves[k], static_cast<std::size_t>(run.record_bytes) + 1);
    return room;
}

void watch_buffer(const void *buffer, long count, bool write)
{
    const long room = room_at(buffer);
    bool overrun = room >= 0 && count > room;
#ifdef ZFUZZ_ASAN
    overrun = overrun || (count > 0 && __asan_region_is_poisoned(const_cast<void *>(buffer), count));
#endif
    if (buffer_faults.size() >= 4)
        return;
    if (overrun)
        buffer_faults.push_back(std::string(write ? "an ibwrt of " : "an ibrd of ") + std::to_string(count) +
                                " bytes with a buffer that holds " +
                                (room >= 0 ? std::to_string(room) : std::string("fewer")));
    // A command goes out without its terminating NUL.
    else if (write && count > 0 && std::memchr(buffer, '\0', static_cast<std::size_t>(count)))
        buffer_faults.push_back("a command written with a NUL byte in it");
}

long default_budget(const Script &script)
{
    long long bytes = 0;
    for (const std::string &r : script.replies)
        bytes += static_cast<long long>(r.size());
    // Every read that delivers a byte is paid for by the script; only calls
    // that deliver nothing could repeat without end.
    return 5000 + static_cast<long>(bytes);
}

} // namespace

Outcome run_script(const Script &script, const Options &options)
{
    Outcome o;
    const fs::path &root = sandbox_root();
    const fs::path dir = root / "run";
    std::error_code ec;
    fs::create_directory(dir, ec);

    for (const Obstacle &obstacle : script.obstacles) {
        const fs::path path = dir / obstacle.name();
        if (obstacle.full_device)
            fs::create_symlink("/dev/full", path, ec);
        else
            fs::create_directory(path, ec);
    }

    // An empty input still needs a stream that is at its end.
    FILE *in = script.input.empty()
                   ? std::fopen("/dev/null", "rb")
                   : fmemopen(const_cast<char *>(script.input.data()), script.input.size(), "rb");
    console_set_input(in);

    const long long curve_budget = options.curve_budget;
    install_script(
        script, options.call_budget < 0 ? default_budget(script) : options.call_budget,
        [curve_budget](std::string_view text) {
            return text.starts_with("DATA:STOP") &&
                   (static_cast<long long>(run.record_bytes) + 1) * run.curve_count > curve_budget;
        },
        watch_buffer);
    buffer_faults.clear();
    set_run_end_handler(&throw_end);

    const int cwd = open(".", O_RDONLY | O_DIRECTORY);
    if (chdir(dir.c_str()) != 0) {
        std::perror("zrvfuzz: chdir");
        std::abort();
    }
    Capture out(stdout);
    std::unique_ptr<Capture> err;
    if (options.capture_stderr)
        err = std::make_unique<Capture>(stderr);
    try {
        run_sequence(run);
    } catch (const RunEnded &end) {
        o.ended = true;
        o.status = end.status;
    }
    o.out = out.finish();
    if (err)
        o.err = err->finish();
    if (fchdir(cwd) != 0)
        std::abort();
    close(cwd);

    set_run_end_handler(nullptr);
    console_set_input(nullptr);
    std::fclose(in);
    // An end in the middle of a file has closed and removed it already.
    run.log_file = nullptr;

    o.calls = driver_log().calls;
    check(o, script, root, dir);

    // The program never frees its curves; the process end would.
    for (unsigned char *&curve : run.curves) {
        std::free(curve);
        curve = nullptr;
    }
    uninstall_script();
    for (const auto &entry : fs::directory_iterator(dir))
        fs::remove_all(entry.path(), ec);
    return o;
}

Outcome run_input(const uint8_t *data, std::size_t size, const Options &options)
{
    return run_script(decode(data, size), options);
}

std::string describe(const Outcome &o)
{
    std::string s;
    for (const std::string &v : o.violations)
        s += v + "\n";
    return s;
}

} // namespace zfuzz
