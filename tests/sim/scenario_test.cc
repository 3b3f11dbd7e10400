// Scenario files: every setting, and the message a bad line gets.
#include <gtest/gtest.h>

#include "scenario.h"

namespace
{

sim::Scenario parsed(const std::string &text)
{
    sim::Scenario s;
    std::string error;
    EXPECT_TRUE(sim::parse_scenario(text, "f", s, error)) << error;
    return s;
}

TEST(Scenario, EverySetting)
{
    const sim::Scenario s = parsed("# a comment line\n"
                                   "\n"
                                   "model zrv8   # trailing comment\n"
                                   "id \"ZRV 2440 \\\"special\\\"\"\n"
                                   "record_length 15000\r\n"
                                   "acquire_time 250ms\n"
                                   "bus_rate 500kB/s\n"
                                   "time_scale 0.01\n"
                                   "trace_data full\n"
                                   "no_srq\n"
                                   "poll_byte 0xC0 3\n"
                                   "length_digits 9\n"
                                   "block_shorter 4\n"
                                   "fail ibrd 6 ibsta=0xc100 iberr=6 ibcntl=12\n"
                                   "fail ibwrt every text=\"CURVE?\"\n"
                                   "reply WFMPRE? \"a;b\\n\" 2\n"
                                   "board lab2\n"
                                   "device scope 7\n"
                                   "device dmm 12\n"
                                   "address 7\n");
    EXPECT_EQ(s.model, sim::Model::zrv8);
    EXPECT_EQ(s.id, "ZRV 2440 \"special\"");
    EXPECT_EQ(s.record_length, 15000);
    EXPECT_DOUBLE_EQ(s.acquire_seconds, 0.25);
    EXPECT_DOUBLE_EQ(s.bus_rate, 500e3);
    EXPECT_DOUBLE_EQ(s.time_scale, 0.01);
    EXPECT_TRUE(s.trace_all_data);
    EXPECT_TRUE(s.no_srq);
    EXPECT_EQ(s.poll_byte, 0xC0);
    EXPECT_EQ(s.poll_nth, 3);
    EXPECT_EQ(s.length_digits, 9);
    EXPECT_EQ(s.block_delta, -4);
    ASSERT_EQ(s.faults.size(), 2u);
    EXPECT_EQ(s.faults[0].op, "ibrd");
    EXPECT_EQ(s.faults[0].nth, 6);
    EXPECT_EQ(s.faults[0].ibsta, 0xc100);
    EXPECT_EQ(s.faults[0].iberr, 6);
    EXPECT_EQ(s.faults[0].ibcntl, 12);
    EXPECT_EQ(s.faults[1].nth, 0);
    EXPECT_TRUE(s.faults[1].text_set);
    EXPECT_EQ(s.faults[1].text, "CURVE?");
    ASSERT_EQ(s.replies.size(), 1u);
    EXPECT_EQ(s.replies[0].match, "WFMPRE?");
    EXPECT_EQ(s.replies[0].text, "a;b\n");
    EXPECT_EQ(s.replies[0].nth, 2);
    EXPECT_EQ(s.board_name, "lab2");
    ASSERT_EQ(s.devices.size(), 2u);
    EXPECT_EQ(s.devices[0].name, "scope");
    EXPECT_EQ(s.devices[0].pad, 7);
    EXPECT_EQ(s.devices[1].name, "dmm");
    EXPECT_EQ(s.devices[1].pad, 12);
    EXPECT_EQ(s.address, 7);
}

TEST(Scenario, Defaults)
{
    const sim::Scenario s = parsed("");
    EXPECT_EQ(s.model, sim::Model::generic);
    EXPECT_EQ(s.record_length, 500);
    EXPECT_DOUBLE_EQ(s.bus_rate, 0);
    EXPECT_DOUBLE_EQ(s.time_scale, 1);
    EXPECT_FALSE(s.trace_all_data);
    EXPECT_EQ(s.poll_byte, -1);
    EXPECT_TRUE(s.faults.empty());
    EXPECT_EQ(s.board_name, "GPIB0");
    EXPECT_TRUE(s.devices.empty());
    EXPECT_EQ(s.address, 1);
    EXPECT_DOUBLE_EQ(parsed("bus_rate 1MB/s").bus_rate, 1e6);
    EXPECT_DOUBLE_EQ(parsed("bus_rate unlimited").bus_rate, 0);
    EXPECT_DOUBLE_EQ(parsed("acquire_time 300us").acquire_seconds, 300e-6);
    EXPECT_EQ(parsed("block_longer 10").block_delta, 10);
    EXPECT_EQ(parsed("address none").address, -1) << "no instrument on the bus";
    EXPECT_EQ(parsed("record_length 0600").record_length, 600) << "decimal, not octal";
}

TEST(Scenario, BadLinesNameFileLineAndWhat)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        { "frobnicate 3", "s.txt:1: unknown setting \"frobnicate\"" },
        { "model generic\nmodel zrv9", "s.txt:2: unknown model \"zrv9\"" },
        { "record_length 499", "s.txt:1: record_length must be a whole number from 500 to 100000" },
        { "record_length 100001", "s.txt:1: record_length" },
        { "record_length", "s.txt:1: \"record_length\" takes 1 value(s)" },
        { "acquire_time 5", "s.txt:1: acquire_time must be a duration" },
        { "bus_rate fast", "s.txt:1: bus_rate must be" },
        { "time_scale 0", "s.txt:1: time_scale must be a number above 0" },
        { "trace_data all", "s.txt:1: trace_data must be full or short" },
        { "no_srq please", "s.txt:1: \"no_srq\" takes 0 value(s)" },
        { "poll_byte 256", "s.txt:1: poll_byte must be a byte value" },
        { "length_digits 10", "s.txt:1: length_digits must be 1 to 9" },
        { "fail ibread 1", "s.txt:1: unknown operation \"ibread\"" },
        { "fail ibwrt first", "s.txt:1: the call number" },
        { "fail ibrd 1 text=\"x\"", "s.txt:1: text= goes only with ibwrt" },
        { "fail ibrd 1 ibsta=lots", "s.txt:1: \"ibsta=lots\" is not" },
        { "id \"open", "s.txt:1: a quoted text without its closing quote" },
        { "id \"bad \\q escape\"", "s.txt:1: a bad escape" },
        { "address 0", "s.txt:1: address must be a primary address from 1 to 30" },
        { "address 31", "s.txt:1: address must be" },
        { "device scope", "s.txt:1: \"device\" takes 2 value(s)" },
        { "device scope 31", "s.txt:1: the primary address of a device must be 0 to 30" },
        { "board \"GPIB 0\"", "s.txt:1: the board name must be a word" },
        { "reply ID?", "s.txt:1: \"reply\" takes 2 to 3 value(s)" },
    };
    for (const Case &c : cases) {
        sim::Scenario s;
        std::string error;
        EXPECT_FALSE(sim::parse_scenario(c.text, "s.txt", s, error)) << c.text;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST(Scenario, EscapesBothWays)
{
    const std::string raw("a\"b\\c\n\r\t\x01\xff", 10);
    std::string back;
    ASSERT_TRUE(sim::unescape(sim::escape(raw.data(), static_cast<long>(raw.size())), back));
    EXPECT_EQ(back, raw);
    EXPECT_EQ(sim::escape(raw.data(), static_cast<long>(raw.size())), "a\\\"b\\\\c\\n\\r\\t\\x01\\xFF");
    EXPECT_FALSE(sim::unescape("\\x4", back));
    EXPECT_FALSE(sim::unescape("trailing\\", back));
}

} // namespace
