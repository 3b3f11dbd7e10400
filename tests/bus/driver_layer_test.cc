// The driver layer when an operation cannot reach the driver: nothing is
// called, and the status values say ERR alone with EDVR.
#include <gtest/gtest.h>

#include "bus/gpib.h"

namespace
{

int sta_value = 0x2100;
int err_value = 6;
long cnt_value = 42;
int present_calls = 0;

int present_ibclr(int)
{
    ++present_calls;
    sta_value = 0x0100;
    return 0x0100;
}
int read_sta() { return sta_value; }
int read_err() { return err_value; }
long read_cnt() { return cnt_value; }

// A driver that has ibclr and its status values, and nothing else.
const gpib::Driver partial { nullptr, nullptr, present_ibclr, nullptr,  nullptr,  nullptr, nullptr, nullptr,
                             nullptr, nullptr, read_sta,      read_err, read_cnt, nullptr, nullptr };

class DriverLayer : public testing::Test
{
  protected:
    void SetUp() override { gpib::install_driver(&partial); }
    void TearDown() override { gpib::install_driver(nullptr); }
};

TEST_F(DriverLayer, MissingOperationsFailWithoutReachingTheDriver)
{
    char byte = 0;
    char buffer[4];
    struct Case {
        const char *name;
        int result;
        int expected;
    } cases[] = {
        { "ibfind", gpib::ibfind("GPIB0"), -1 },      { "ibdev", gpib::ibdev(0, 1, 0, 13, 1, 0), -1 },
        { "ibsre", gpib::ibsre(0, 0), 0x8000 },       { "ibwrt", gpib::ibwrt(1, "ID?", 3), 0x8000 },
        { "ibrd", gpib::ibrd(1, buffer, 4), 0x8000 }, { "ibwait", gpib::ibwait(1, 0x4800), 0x8000 },
        { "ibrsp", gpib::ibrsp(1, &byte), 0x8000 },   { "ibloc", gpib::ibloc(1), 0x8000 },
        { "ibonl", gpib::ibonl(1, 0), 0x8000 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(gpib::ibsta(), 0x8000);
    EXPECT_EQ(gpib::iberr(), 0);
    EXPECT_EQ(gpib::ibcntl(), 0);
    EXPECT_EQ(present_calls, 0);
}

TEST_F(DriverLayer, PresentOperationsReportTheDriversOwnValues)
{
    char byte = 0;
    gpib::ibrsp(1, &byte);
    EXPECT_EQ(gpib::ibsta(), 0x8000);
    EXPECT_EQ(gpib::ibclr(1), 0x0100);
    EXPECT_EQ(present_calls, 1);
    EXPECT_EQ(gpib::ibsta(), 0x0100);
    EXPECT_EQ(gpib::iberr(), 6);
    EXPECT_EQ(gpib::ibcntl(), 42);
}

} // namespace
