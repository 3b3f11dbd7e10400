// The unattended ASCII save under a limit on open descriptors: the writer
// threads go on with fewer files at once, down to one, and the files stay
// what one file at a time gives, reported in order (a file that cannot be
// opened alone: in the logfile tests, which can leave no descriptor free).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/beside_gpib.h"
#include "e2e/e2e.h"

namespace
{

// Four channels, three acquisitions: twelve files through the writer threads.
const std::vector<std::string> unattended_ascii = { "--source", "8",     "--width",  "1",   "--count",  "3",
                                                    "--save",   "ascii", "--header", "yes", "--no-wait" };

e2e::Result save_with_limit(const std::string &limit)
{
    e2e::Options options;
    options.args = unattended_ascii;
    options.ulimit = limit;
    return e2e::run("", "", options);
}

// The lines that report the files, in order.
std::vector<std::string> saved_lines(const std::string &out)
{
    std::vector<std::string> lines;
    for (std::size_t at = out.find("Waveforms saved in "); at != std::string::npos;
         at = out.find("Waveforms saved in ", at + 1))
        lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

// Beside standard input, output and error the program holds the trace
// file: "-n 5" leaves one descriptor for the files, "-n 7" three. The files
// and their order are those of a run without the limit.
TEST(DescriptorsEndToEnd, FewerFilesAtOnceWhenDescriptorsRunOut)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP()
        << "under AddressSanitizer its runtime holds descriptors of its own, so the limits mean less";
#endif
    const e2e::Result free = save_with_limit("");
    ASSERT_EQ(free.status, 0) << free.out << free.err;
    const std::vector<std::string> names = e2e::list_files(free.dir);
    ASSERT_EQ(names.size(), 12u);
    ASSERT_EQ(saved_lines(free.out).size(), 12u);
    const std::string first = e2e::read_file(free.dir + "/" + names[0]);
    ASSERT_NE(e2e::without_date_time(first), first) << "the header holds the date and time";
    for (const char *limit : { "-n 5", "-n 6", "-n 7" }) {
        SCOPED_TRACE(limit);
        const e2e::Result r = save_with_limit(limit);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "zrvlog: 12 files, 141.5 kB, saved in " + r.dir + "\n");
        EXPECT_EQ(saved_lines(r.out), saved_lines(free.out));
        ASSERT_EQ(e2e::list_files(r.dir), names);
        for (const std::string &name : names)
            EXPECT_TRUE(e2e::without_date_time(e2e::read_file(r.dir + "/" + name)) ==
                        e2e::without_date_time(e2e::read_file(free.dir + "/" + name)))
                << name;
    }
}

} // namespace
