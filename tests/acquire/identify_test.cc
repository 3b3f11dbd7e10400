// identify_instrument: the "ID?" exchange, the family code and the banner.
#include "acquire/acquire.h"
#include "acquire_fixture.h"
#include "base/console.h"

namespace
{

const std::string banner_tail = "                         ZRV AUTO LOG PROGRAM\n"
                                "                           Version 2.00 3-97\n"
                                "                             Halvorine Inc.\n"
                                " \n"
                                "                     SETUP SCOPE TO ACQUIRE SIGNAL\n"
                                "                     PRESS THE ENTER KEY WHEN READY\n";

class IdentifyTest : public AcquireTest
{
  protected:
    harness::Outcome identify(const std::string &reply, const std::string &input = "\n")
    {
        driver.respond = [reply](const std::string &m) { return m == "ID?" ? reply : std::string(); };
        return harness::run(input, [&] { identify_instrument(run); });
    }
};

struct FamilyCase {
    const char *reply;
    int family;
};

// Named by its reply: gtest would otherwise print the raw bytes, padding
// included, which valgrind reports as uninitialised.
void PrintTo(const FamilyCase &c, std::ostream *os) { *os << '"' << c.reply << "\" -> " << c.family; }

class FamilyTest : public IdentifyTest, public testing::WithParamInterface<FamilyCase>
{
};

TEST_P(FamilyTest, FamilyFromTheMarkers)
{
    identify(GetParam().reply);
    EXPECT_EQ(run.family, GetParam().family) << GetParam().reply;
}

INSTANTIATE_TEST_SUITE_P(
    Markers, FamilyTest,
    testing::Values(FamilyCase { "HALVORINE,ZRV 2,0,CF:91.1CT FV:v1.0\n", FAMILY_2 },
                    FamilyCase { "HALVORINE ZRV 8\n", FAMILY_2 },
                    FamilyCase { "HALVORINE ZRV 3\n", FAMILY_3 }, FamilyCase { "ZRV 2 and ZRV 3", FAMILY_3 },
                    FamilyCase { "ZRV 3 and ZRV 2", FAMILY_3 }, FamilyCase { "ZRV 8 ZRV 3", FAMILY_3 },
                    FamilyCase { "MODEL ZRV 2440B", FAMILY_2 }, FamilyCase { "MODEL ZRV 3054", FAMILY_3 },
                    FamilyCase { "zrv 2 zrv 3 Zrv 8", FAMILY_GENERIC },
                    FamilyCase { "ZRV2 ZRV3 ZRV8", FAMILY_GENERIC },
                    FamilyCase { "ZRV 1 ZRV 4 ZRV 9", FAMILY_GENERIC },
                    FamilyCase { "OTHER SCOPE", FAMILY_GENERIC }, FamilyCase { "", FAMILY_GENERIC }));

TEST_F(IdentifyTest, SendsIdAndReadsAtMost79Bytes)
{
    identify("X");
    ASSERT_EQ(driver.ops(), (std::vector<std::string> { "ibwrt", "ibrd" }));
    EXPECT_EQ(driver.calls[0].data, "ID?");
    EXPECT_EQ(driver.calls[0].count, 3);
    EXPECT_EQ(driver.calls[0].ud, driver.device);
    EXPECT_EQ(driver.calls[1].count, 79);
    EXPECT_EQ(driver.calls[1].ud, driver.device);
}

TEST_F(IdentifyTest, BannerByteForByte)
{
    struct {
        std::string reply;
        std::string first_line;
    } cases[] = {
        { "HALVORINE,ZRV 2,0", "\n                  HALVORINE,ZRV 2,0\n" },
        // The reply's own line end stays, so an empty line follows.
        { "HALVORINE,ZRV 2,0\n", "\n                  HALVORINE,ZRV 2,0\n\n" },
        // Instrument text is never a format.
        { "%s%n%d", "\n                  %s%n%d\n" },
    };
    for (const auto &c : cases) {
        reset();
        harness::Outcome o = identify(c.reply);
        EXPECT_FALSE(o.ended);
        EXPECT_EQ(o.out, c.first_line + banner_tail) << c.reply;
        EXPECT_EQ(std::string(run.id_text), c.reply);
    }
}

TEST_F(IdentifyTest, EmptyReplyGivesAnEmptyTextAndGeneric)
{
    // A read that succeeds with no bytes.
    driver.failures.push_back({ "ibrd", 1, 0x2100, 0, 0 });
    harness::Outcome o = identify("");
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(o.out, "\n                  \n" + banner_tail);
    EXPECT_STREQ(run.id_text, "");
    EXPECT_EQ(run.family, FAMILY_GENERIC);
}

TEST_F(IdentifyTest, LongReplyStaysTerminatedWithinTheField)
{
    // 76 bytes, then a marker that the 79-byte limit cuts to "ZRV".
    const std::string reply = std::string(76, 'A') + "ZRV 3 and more text";
    harness::Outcome o = identify(reply);
    EXPECT_EQ(run.id_text[79], '\0');
    EXPECT_EQ(std::string(run.id_text), reply.substr(0, 79));
    EXPECT_EQ(run.family, FAMILY_GENERIC);
    EXPECT_EQ(o.out, "\n                  " + reply.substr(0, 79) + "\n" + banner_tail);
}

TEST_F(IdentifyTest, WaitTakesOneCharacterOnly)
{
    std::string word;
    harness::run("ab cd\n", [&] {
        driver.respond = [](const std::string &) { return std::string("ZRV 2"); };
        identify_instrument(run);
        char next[80] = "";
        read_word(next, sizeof next);
        word = next;
    });
    EXPECT_EQ(word, "b");
}

TEST_F(IdentifyTest, FailuresAbortWithTheirMessage)
{
    struct {
        const char *op;
        const char *message;
    } cases[] = { { "ibwrt", "ibwrt Error: ID?\n" }, { "ibrd", "ibrd Error: ID?\n" } };
    for (const auto &c : cases) {
        reset();
        driver.failures.push_back({ c.op, 1, 0x8000, 2, 0 });
        harness::Outcome o = identify("ZRV 2");
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, std::string(c.message) + "ibsta=&H8000  < ERR >\niberr= 2 ENOL <No Listener>\n"
                                                  "ibcntl= 0 (0x0)\n");
        expect_released_device_then_board();
        if (std::string(c.op) == "ibwrt") {
            EXPECT_TRUE(driver.of("ibrd").empty());
        }
    }
}

} // namespace
