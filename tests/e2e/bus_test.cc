// The real program with no GPIB driver to be found.
#include <gtest/gtest.h>

#include "e2e/e2e.h"

TEST(BusEndToEnd, NoDriverLibraryReportsTheBoardFailure)
{
    e2e::Options options;
    options.library_dir = e2e::make_temp_dir(); // an empty folder: no libgpib.so.0 in it
    options.trace = false;
    // The loader's normal search must not find a driver installed on this machine either.
    e2e::Result r = e2e::run("", "", options);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("ibfind Error: Unable to find board!\n"
                          "ibsta=&H8000  < ERR >\n"
                          "iberr= 0 EDVR <DOS Error>\n"
                          "ibcntl= 2 (0x2)\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(e2e::count_of(r.out, "\n"), 4u) << r.out;
    EXPECT_NE(r.err.find("libgpib.so.0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("LD_LIBRARY_PATH"), std::string::npos) << r.err;
    EXPECT_TRUE(e2e::list_files(r.dir).empty());
}

// Stand-in driver libraries for the loader's fallbacks (stub_driver.cc).
TEST(BusEndToEnd, LoaderFallbacks)
{
    struct Case {
        const char *library; // folder holding the stub's libgpib.so.0
        const char *out;
        const char *err; // a text standard error holds ("" for none at all)
    };
    const Case cases[] = {
        // Status values only as exported data: they are read from there.
        { "stub_data_status",
          "ibfind Error: Unable to find board!\n"
          "ibsta=&H8000  < ERR >\n"
          "iberr= 7 ENEB <No GPIB board>\n"
          "ibcntl= 7 (0x7)\n",
          "zrvlog: GPIB0::1::INSTR: ibfind failed: no GPIB board GPIB0\n" },
        // An operation missing: it fails as with no driver, and stderr names it.
        { "stub_no_ibclr",
          "ibclr/ibsre Error: Unable to clear device/board!\n"
          "ibsta=&H8000  < ERR >\n"
          "iberr= 0 EDVR <DOS Error>\n"
          "ibcntl= 2 (0x2)\n",
          "ibclr" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        e2e::Options options;
        options.library_dir = std::string(STUB_DIR "/") + c.library;
        options.trace = false;
        const e2e::Result r = e2e::run("", "", options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        if (*c.err)
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}
