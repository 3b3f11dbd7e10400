// Waveform files whole or absent: each is written under a temporary name
// beside its final one (unattended ASCII files: several at once, without a
// name) and given its name only when complete, so a full folder, a failure
// or a link in the way never leaves a partial file, an older file of the
// failing name stays as it was, and the files finished before stay
// complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <vector>

#include "e2e/e2e.h"

namespace
{

namespace fs = std::filesystem;

void put(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string older(const std::string &name) { return "an older " + name + "\n"; }

// The names a run of two four-channel acquisitions saves.
std::vector<std::string> names(const char *suffix)
{
    std::vector<std::string> list;
    for (int a = 1; a <= 2; ++a)
        for (int c = 1; c <= 4; ++c)
            list.push_back("hlv" + std::to_string(a) + "-" + std::to_string(c) + suffix);
    return list;
}

// The names reported as saved, in order.
std::vector<std::string> saved(const std::string &out)
{
    std::vector<std::string> list;
    const std::string head = "Waveforms saved in ";
    for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
        const std::size_t start = at + head.size();
        list.push_back(out.substr(start, out.find(" file\n", start) - start));
    }
    return list;
}

struct Kind {
    const char *suffix;
    std::vector<long> free_bytes; // room left in the folder: the fill levels
    bool header_given = false;    // ASCII files unattended: several written at once
};

// ASCII files of 500 points take about 11 kB, binary ones a page each.
const Kind kinds[] = { { ".dat", { 2000, 30000, 60000 } },
                       { ".dat", { 2000, 30000, 60000 }, true },
                       { "-.isf", { 2000, 10000, 18000 } } };

// The options of a run that saves files of this kind.
e2e::Options options_of(const Kind &kind)
{
    e2e::Options options;
    if (kind.header_given)
        options.args = { "--header", "no" };
    return options;
}

// Older files of the fourth channel's names, which the run replaces.
bool has_older(const std::string &name) { return name.find("-4") != std::string::npos; }

// The answers after the save question: the kind, and no header.
std::string answers_of(const Kind &kind)
{
    if (std::string(kind.suffix) == "-.isf")
        return "b\n";
    std::string text = "a\n";
    for (int i = 0; i < 8 && !kind.header_given; ++i)
        text += "n\n";
    return text;
}

const std::string dialog = "\n8\n1\n2\n\ny\n";

// A folder that holds only `room` bytes: a small tmpfs where the machine lets
// the test mount one (then filled up to `free_bytes`), else every file held
// to `free_bytes` by the file size limit.
struct SmallFolder {
    bool mounted = false;

    void prepare(const std::string &dir, long free_bytes)
    {
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=300k") == 0;
        if (!mounted)
            return;
        // Older files, then a filler that leaves free_bytes.
        for (const char *suffix : { ".dat", "-.isf" })
            for (const std::string &name : names(suffix))
                if (has_older(name))
                    put(dir + "/" + name, older(name));
        const fs::space_info space = fs::space(dir);
        const long filler = static_cast<long>(space.available) - free_bytes;
        if (filler > 0)
            put(dir + "/filler", std::string(static_cast<std::size_t>(filler), 'f'));
    }
    void release(const std::string &dir)
    {
        if (mounted)
            umount(dir.c_str());
    }
};

TEST(WholeFilesEndToEnd, FullFolderLeavesNoPartialFile)
{
    for (const Kind &kind : kinds) {
        // The files the run saves with room enough.
        const e2e::Result reference = e2e::run("", dialog + answers_of(kind), options_of(kind));
        ASSERT_EQ(reference.status, 0) << reference.err;
        for (long free_bytes : kind.free_bytes) {
            SCOPED_TRACE(std::string(kind.suffix) + (kind.header_given ? " unattended" : "") + ", free " +
                         std::to_string(free_bytes));
            SmallFolder folder;
            e2e::Options options = options_of(kind);
            options.prepare = [&](const std::string &dir) { folder.prepare(dir, free_bytes); };
            e2e::Result r = e2e::run("", dialog + answers_of(kind), options);
            if (!folder.mounted) {
                // No tmpfs here: the limit makes the first file too large
                // (the trace, a large file, is left out).
                options.trace = false;
                options.file_size_limit = 400;
                options.prepare = [&](const std::string &dir) {
                    for (const std::string &name : names(kind.suffix))
                        if (has_older(name))
                            put(dir + "/" + name, older(name));
                };
                r = e2e::run("", dialog + answers_of(kind), options);
            }
            const std::vector<std::string> done = saved(r.out);
            const std::vector<std::string> all = names(kind.suffix);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            ASSERT_LT(done.size(), all.size());
            const std::string &failing = all[done.size()];
            const std::string line = "unable to write " + failing + "\n";
            EXPECT_EQ(r.out.substr(r.out.size() - std::min(line.size(), r.out.size())), line);
            EXPECT_EQ(r.err, "zrvlog: " + failing + ": " +
                                 (folder.mounted ? "No space left on device" : "File too large") + "\n");
            for (std::size_t i = 0; i < all.size(); ++i) {
                const std::string content = e2e::read_file(r.dir + "/" + all[i]);
                if (i < done.size())
                    EXPECT_TRUE(content == e2e::read_file(reference.dir + "/" + all[i]))
                        << all[i] << " incomplete";
                else if (has_older(all[i]))
                    EXPECT_EQ(content, older(all[i])) << all[i] << " changed";
                else
                    EXPECT_FALSE(fs::exists(r.dir + "/" + all[i])) << all[i] << " left";
            }
            for (const std::string &name : e2e::list_files(r.dir))
                EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
            folder.release(r.dir);
            if (!folder.mounted)
                break; // one level is all the limit can show
        }
    }
}

// A link at a file's name is replaced by the file; its target, a device
// included, is left as it was.
TEST(WholeFilesEndToEnd, LinkAtTheNameIsReplaced)
{
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(std::string(kind.suffix) + (kind.header_given ? " unattended" : ""));
        std::string target;
        e2e::Options options = options_of(kind);
        options.prepare = [&](const std::string &dir) {
            target = dir + "/../target";
            put(target, "the link's target\n");
            fs::create_symlink("../target", dir + "/hlv1-2" + kind.suffix);
            fs::create_symlink("/dev/full", dir + "/hlv2-3" + kind.suffix);
        };
        const e2e::Result r = e2e::run("", dialog + answers_of(kind), options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(saved(r.out), names(kind.suffix));
        for (const char *name : { "hlv1-2", "hlv2-3" }) {
            const fs::path path = r.dir + "/" + name + kind.suffix;
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular) << path;
            EXPECT_GT(fs::file_size(path), 500u);
        }
        EXPECT_EQ(e2e::read_file(target), "the link's target\n");
    }
}

// A folder in the way: the name cannot take the file. The reason goes to
// standard error, the earlier files stay, and no temporary file is left.
TEST(WholeFilesEndToEnd, FolderInTheWay)
{
    e2e::Options options;
    options.prepare = [](const std::string &dir) { fs::create_directory(dir + "/hlv1-3-.isf"); };
    const e2e::Result r = e2e::run("", dialog + "b\n", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - 27), "unable to open hlv1-3-.isf\n");
    EXPECT_EQ(r.err, "zrvlog: hlv1-3-.isf: Is a directory\n");
    EXPECT_EQ(e2e::list_files(r.dir),
              (std::vector<std::string> { "hlv1-1-.isf", "hlv1-2-.isf", "hlv1-3-.isf" }));
}

} // namespace
