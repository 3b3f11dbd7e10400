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

TEST(BusEndToEnd, StatusValuesFromADriverWithoutThreadFunctions)
{
    e2e::Options options;
    options.library_dir = STUB_DIR "/stub_data_status";
    options.trace = false;
    e2e::Result r = e2e::run("", "", options);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ibfind Error: Unable to find board!\n"
                     "ibsta=&H8000  < ERR >\n"
                     "iberr= 7 ENEB <No GPIB board>\n"
                     "ibcntl= 7 (0x7)\n");
    EXPECT_EQ(r.err, "");
}

TEST(BusEndToEnd, AMissingOperationFailsAsAMissingDriverDoes)
{
    e2e::Options options;
    options.library_dir = STUB_DIR "/stub_no_ibclr";
    options.trace = false;
    e2e::Result r = e2e::run("", "", options);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ibclr/ibsre Error: Unable to clear device/board!\n"
                     "ibsta=&H8000  < ERR >\n"
                     "iberr= 0 EDVR <DOS Error>\n"
                     "ibcntl= 2 (0x2)\n");
    EXPECT_NE(r.err.find("ibclr"), std::string::npos) << r.err;
}
