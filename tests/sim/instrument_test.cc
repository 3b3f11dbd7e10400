// The instrument itself, driven with explicit times: message syntax, the
// status model and handshake, curve blocks, the preamble.
#include <gtest/gtest.h>

#include "commands.h"
#include "instrument.h"
#include "scenario.h"
#include "waveform.h"

namespace
{

using namespace std::chrono_literals;
using sim::Instrument;
using sim::Time;

struct InstrumentTest : testing::Test {
    Time t0 = sim::Clock::now();
    sim::Scenario scenario;
    Instrument in;

    void SetUp() override { in = sim::make_instrument(scenario); }

    void remake(const sim::Scenario &s)
    {
        scenario = s;
        in = sim::make_instrument(scenario);
    }

    // Writes a message and takes the whole reply it left ("" for none).
    std::string ask(const std::string &message, Time at)
    {
        sim::write_message(in, message, at);
        std::string reply = in.output.substr(in.output_pos);
        in.output.clear();
        in.output_pos = 0;
        sim::update_status(in);
        return reply;
    }
    std::string ask(const std::string &message) { return ask(message, t0); }

    // The program's arming and one acquisition start at t.
    void arm_and_start(Time t)
    {
        ask("DESE 1;*ESE 1;*SRE 32", t);
        ask("ACQUIRE:STOPAFTER SEQ", t);
        ask("HEADER OFF", t);
        ask("*CLS", t);
        ask("ACQUIRE:STATE ON", t);
        ask("*OPC", t);
    }
};

TEST_F(InstrumentTest, HandshakePollsSixtyOnceTheSequenceEnds)
{
    ask("*ESR?"); // clear the power-on event
    arm_and_start(t0);
    sim::advance(in, t0 + 1ms);
    EXPECT_FALSE(in.requesting) << "the sequence takes 2 ms";
    EXPECT_EQ(sim::status_byte(in), 0);

    sim::advance(in, t0 + 3ms);
    EXPECT_TRUE(in.requesting);
    EXPECT_EQ(sim::serial_poll(in), 0x60);
    // The poll cleared the request; the summary stays until *CLS.
    EXPECT_FALSE(in.requesting);
    EXPECT_EQ(sim::serial_poll(in), 0x20);

    // The next acquisition raises a new request.
    ask("*CLS", t0 + 4ms);
    EXPECT_EQ(sim::status_byte(in), 0);
    ask("ACQUIRE:STATE ON", t0 + 4ms);
    ask("*OPC", t0 + 4ms);
    sim::advance(in, t0 + 7ms);
    EXPECT_EQ(sim::serial_poll(in), 0x60);
    EXPECT_EQ(ask("ACQUIRE:NUMACQ?", t0 + 7ms), "2\n");
}

TEST_F(InstrumentTest, StatusRegistersFollowTheirEnables)
{
    EXPECT_EQ(ask("*ESR?"), "128\n") << "power on";
    EXPECT_EQ(ask("*ESR?"), "0\n") << "reading clears it";

    // *SRE 32 without *ESE: the event is recorded but raises no request.
    ask("*SRE 32;*OPC");
    EXPECT_FALSE(in.requesting);
    EXPECT_EQ(ask("*ESR?"), "1\n");

    // DESE keeps disabled events out of the register altogether.
    ask("DESE 1;*ESE 33");
    ask("NOSUCH:COMMAND 1");
    EXPECT_EQ(ask("*ESR?"), "0\n");
    ask("DESE 255");
    ask("NOSUCH:COMMAND 1");
    EXPECT_TRUE(in.requesting) << "command error enabled in *ESE";
    EXPECT_EQ(ask("*STB?"), "96\n");
    EXPECT_EQ(ask("*ESR?"), "32\n");
    EXPECT_FALSE(in.requesting) << "the request is withdrawn with its cause";

    EXPECT_EQ(ask("*ESE?;*SRE?;DESE?"), "33;32;:DESE 255\n");
}

TEST_F(InstrumentTest, OpcQueryWaitsForTheSequence)
{
    ask("ACQUIRE:STOPAFTER SEQUENCE;STATE 1");
    sim::write_message(in, "*OPC?", t0);
    EXPECT_EQ(in.output, "1\n");
    EXPECT_EQ(in.output_ready, t0 + 2ms);
}

TEST_F(InstrumentTest, MessageSyntax)
{
    struct Case {
        const char *message;
        const char *reply;
    };
    const Case cases[] = {
        { "HEADER OFF;HOR:RECO?", "500\n" },
        { "header off;hor:reco?", "500\n" },
        { ":HEADER OFF;:HORIZONTAL:RECORDLENGTH?", "500\n" },
        { "HEAD OFF;HORIZ:RECORD?", "500\n" }, // any length from the short form to the long
        { "HEADER ON;HOR:RECO?", ":HORIZONTAL:RECORDLENGTH 500\n" },
        { "HEADER ON;VERBOSE OFF;HOR:RECO?", ":HOR:RECO 500\n" },
        { "HEADER OFF;SELECT:CH1 OFF;CH2 ON;CH2?;CH1?", "1;0\n" }, // the path carries on
        { "HEADER OFF;DATA:WIDTH 2;*CLS;WIDTH?", "2\n" },          // a common command keeps the path
        { "HEADER OFF;DATA:SOURCE CH3;:WIDTH?", "" },              // ":" goes back to the root
        { "HEADER OFF;DATA:SOURCE ref1;SOURCE?", "REF1\n" },
        { "HEADER OFF;ID?;NOSUCH?;HOR:RECO?", "ZRV 540,CF:91.1CT,FV:v2.1;500\n" },
        { "HEADER OFF;NOSUCH?", "" },     // an unknown query leaves nothing to read
        { "HEADER OFF;HOR:RECO? 5", "" }, // a query takes no arguments
        { "HEADER OFF;CURVE 1", "" },     // no set form
        { "ID?", "ID ZRV 540,CF:91.1CT,FV:v2.1\n" },
        { "HEADER OFF;DATA:ENCDG SRI;ENCDG?", "SRIBINARY\n" },
        { "HEADER OFF;ACQ:STOPA SEQ;STOPA?", "SEQUENCE\n" },
    };
    for (const Case &c : cases) {
        remake(sim::Scenario {});
        EXPECT_EQ(ask(c.message), c.reply) << c.message;
    }
}

TEST_F(InstrumentTest, CommandErrorsSetTheirBit)
{
    const char *bad[] = { "NOSUCH ON",     "HOR:NOSUCH?",   "DATA:WIDTH two", "HEADER MAYBE",
                          "SELECT:CH9 ON", "DATA::WIDTH 1", ":*CLS" };
    for (const char *message : bad) {
        remake(sim::Scenario {});
        ask("*ESR?");
        ask(message);
        EXPECT_EQ(ask("*ESR?"), "32\n") << message;
    }
    // A value out of range is an execution error and leaves the setting alone.
    remake(sim::Scenario {});
    ask("*ESR?");
    EXPECT_EQ(ask("HEADER OFF;DATA:WIDTH 3;WIDTH?"), "1\n");
    EXPECT_EQ(ask("*ESR?"), "16\n");
}

TEST_F(InstrumentTest, UnreadReplyIsDroppedByTheNextMessage)
{
    ask("*ESR?");
    sim::write_message(in, "ID?", t0);
    sim::write_message(in, "HEADER OFF;HOR:RECO?", t0);
    EXPECT_EQ(in.output, "500\n");
    EXPECT_EQ(ask("*ESR?"), "4\n") << "query error";
}

// Splits a CURVE? reply into its blocks; checks the framing on the way.
std::vector<std::string> blocks_of(const std::string &reply, int expected_digits = -1)
{
    std::vector<std::string> blocks;
    std::size_t pos = 0;
    while (pos < reply.size()) {
        EXPECT_EQ(reply[pos], '#');
        const int digits = reply[pos + 1] - '0';
        if (expected_digits >= 0) {
            EXPECT_EQ(digits, expected_digits);
        }
        const std::size_t length = std::stoul(reply.substr(pos + 2, static_cast<std::size_t>(digits)));
        const std::size_t data = pos + 2 + static_cast<std::size_t>(digits);
        blocks.push_back(reply.substr(data, length));
        pos = data + length;
        EXPECT_LT(pos, reply.size());
        const char after = reply[pos++];
        EXPECT_EQ(after, pos == reply.size() ? '\n' : ',');
    }
    return blocks;
}

int sample(const std::string &block, std::size_t point, int width)
{
    if (width == 1)
        return static_cast<signed char>(block[point]);
    const auto lo = static_cast<unsigned char>(block[2 * point]);
    const auto hi = static_cast<signed char>(block[2 * point + 1]);
    return hi * 256 + lo;
}

TEST_F(InstrumentTest, CurveBlocksForBothWidthsAndFourSources)
{
    ask("ACQUIRE:STATE OFF;:HEADER OFF;DATA:ENCDG SRIBINARY;SOURCE CH1,CH2,CH3,CH4;START 1;STOP 500;WIDTH 1");
    const std::vector<std::string> narrow = blocks_of(ask("CURVE?"), 3);
    ask("DATA:WIDTH 2;STOP 1000");
    const std::vector<std::string> wide = blocks_of(ask("CURVE?"), 4);
    ASSERT_EQ(narrow.size(), 4u);
    ASSERT_EQ(wide.size(), 4u);
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(narrow[ch].size(), 500u);
        ASSERT_EQ(wide[ch].size(), 1000u);
        int low = 0, high = 0;
        for (std::size_t p = 0; p < 500; ++p) {
            const int s1 = sample(narrow[ch], p, 1), s2 = sample(wide[ch], p, 2);
            // The same record at finer resolution: least significant byte first.
            EXPECT_NEAR(s2 / 256.0, s1, 0.51) << "CH" << ch + 1 << " point " << p;
            low = std::min(low, s1);
            high = std::max(high, s1);
        }
        EXPECT_GT(high - low, 140) << "CH" << ch + 1 << " uses most of the range";
    }
    // The channels differ from each other.
    EXPECT_NE(narrow[0], narrow[1]);
    EXPECT_NE(narrow[2], narrow[3]);
}

TEST_F(InstrumentTest, ASteadySignalGivesTheFirstRecordsCurveWhateverTheRecord)
{
    const std::string first = (ask("HEADER OFF"), ask("CURVE?"));
    sim::Scenario steady;
    steady.steady_signal = true;
    remake(steady);
    ask("HEADER OFF");
    ask("CURVE?"); // record 1 again: the instrument was made anew
    EXPECT_EQ(ask("CURVE?"), first);
    EXPECT_EQ(ask("ACQUIRE:NUMACQ?"), "2\n");
    // The kept reply follows the settings it depends on.
    ask("DATA:WIDTH 2");
    const std::string wide = ask("CURVE?");
    EXPECT_NE(wide, first);
    EXPECT_EQ(wide.substr(0, 6), "#41000");
    ask("DATA:WIDTH 1");
    EXPECT_EQ(ask("CURVE?"), first);
}

TEST_F(InstrumentTest, CurveChangesFromOneAcquisitionToTheNext)
{
    // Acquiring all the time (power on), every look finds a new record.
    ask("HEADER OFF");
    EXPECT_NE(ask("CURVE?"), ask("CURVE?"));
    EXPECT_EQ(ask("ACQUIRE:NUMACQ?"), "2\n");

    ask("HEADER OFF;ACQUIRE:STOPAFTER SEQ;STATE ON");
    sim::advance(in, t0 + 5ms);
    const std::string first = ask("CURVE?", t0 + 5ms);
    ask("ACQUIRE:STATE ON", t0 + 5ms);
    sim::advance(in, t0 + 10ms);
    EXPECT_NE(ask("CURVE?", t0 + 10ms), first);
    EXPECT_EQ(ask("CURVE?", t0 + 11ms), ask("CURVE?", t0 + 12ms)) << "no new record without an acquisition";
}

TEST_F(InstrumentTest, StartAndStopAreClampedToTheRecord)
{
    struct Case {
        long start, stop;
        std::size_t points;
    };
    const Case cases[] = {
        { 1, 500, 500 }, { 1, 1000, 500 }, { 1, 100000000, 500 }, { 10, 19, 10 },
        { 19, 10, 10 },  { 600, 700, 1 },  { 0, 5, 5 },
    };
    for (const Case &c : cases) {
        remake(sim::Scenario {});
        ask("HEADER OFF;DATA:START " + std::to_string(c.start) + ";STOP " + std::to_string(c.stop));
        const std::vector<std::string> blocks = blocks_of(ask("CURVE?"));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].size(), c.points) << c.start << ".." << c.stop;
    }
    // With two bytes a point the stop is in points: twice the record length clamps to it.
    remake(sim::Scenario {});
    ask("HEADER OFF;DATA:WIDTH 2;STOP 1000");
    EXPECT_EQ(blocks_of(ask("CURVE?"), 4)[0].size(), 1000u);
}

TEST_F(InstrumentTest, CurveWithHeaderAndOtherEncodings)
{
    const std::string with_header = ask("HEADER ON;CURVE?");
    EXPECT_EQ(with_header.rfind(":CURVE #3500", 0), 0u);
    ask("ACQUIRE:STATE OFF;:HEADER OFF;DATA:START 1;STOP 3;ENCDG ASCII");
    const std::string ascii = ask("CURVE?");
    EXPECT_EQ(std::count(ascii.begin(), ascii.end(), ','), 2) << ascii;
    ask("DATA:ENCDG RPBINARY");
    const std::string unsigned_block = ask("CURVE?");
    ask("DATA:ENCDG RIBINARY");
    const std::string signed_block = ask("CURVE?");
    EXPECT_EQ(static_cast<unsigned char>(unsigned_block[3]),
              static_cast<unsigned char>(signed_block[3] + 128));
}

TEST_F(InstrumentTest, MisshapenBlocksAsTheScenarioAsks)
{
    sim::Scenario s;
    s.length_digits = 9;
    remake(s);
    EXPECT_EQ(ask("HEADER OFF;CURVE?").substr(0, 11), "#9000000500");

    s = {};
    s.block_delta = 7;
    remake(s);
    std::string reply = ask("HEADER OFF;CURVE?");
    EXPECT_EQ(reply.substr(0, 5), "#3500");
    EXPECT_EQ(reply.size(), 5u + 507u + 1u);

    s.block_delta = -7;
    remake(s);
    reply = ask("HEADER OFF;CURVE?");
    EXPECT_EQ(reply.size(), 5u + 493u + 1u);
}

TEST_F(InstrumentTest, PreambleInEveryHeaderForm)
{
    EXPECT_EQ(ask("DATA:SOURCE CH1;:HEADER ON;VERBOSE ON;WFMPRE?"),
              ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR MSB;NR_PT 500;"
              "WFID \"Ch1, DC coupling, 100mV/div, 500us/div, 500 points, Sample mode\";PT_FMT Y;"
              "XINCR 1.0E-5;PT_OFF 250;XZERO 0.0E0;XUNIT \"s\";YMULT 4.0E-3;YZERO 0.0E0;YOFF 0.0E0;"
              "YUNIT \"V\"\n");
    ask("DATA:ENCDG SRIBINARY;WIDTH 2;STOP 1000");
    EXPECT_EQ(ask("DATA:SOURCE CH3;:HEADER ON;VERBOSE OFF;WFMPRE?"),
              ":WFMP:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O LSB;NR_P 500;"
              "WFI \"Ch3, DC coupling, 1V/div, 500us/div, 500 points, Sample mode\";PT_F Y;"
              "XIN 1.0E-5;PT_O 250;XZE 0.0E0;XUN \"s\";YMU 1.5625E-4;YZE 0.0E0;YOF -5.12E3;YUN \"V\"\n");
    EXPECT_EQ(ask("HEADER OFF;WFMPRE:CH2?"),
              "500;\"Ch2, DC coupling, 200mV/div, 500us/div, 500 points, Sample mode\";Y;1.0E-5;250;0.0E0;"
              "\"s\";3.125E-5;0.0E0;0.0E0;\"V\"\n");
    EXPECT_EQ(ask("HEADER ON;VERBOSE ON;WFMPRE:CH1:YMULT?"), ":WFMPRE:CH1:YMULT 1.5625E-5\n");
}

TEST_F(InstrumentTest, ScaleQueriesPerFamily)
{
    const std::string generic = "DATA:SOURCE CH1;:HEADER OFF;:WFMPRE:CH1:YOFF?;YMULT?;YZERO?;XINCR?;PT_OFF?";
    const std::string family_2 = "DATA:SOURCE CH1;:HEADER OFF;:WFMPRE:CH1:YOFF?;YMULT?;YZERO?;XINCR?;XZERO?";
    EXPECT_EQ(ask(generic), "0.0E0;4.0E-3;0.0E0;1.0E-5;250\n");
    EXPECT_EQ(ask(family_2), "0.0E0;4.0E-3;0.0E0;1.0E-5;0.0E0\n");

    sim::Scenario s;
    s.model = sim::Model::zrv2;
    s.record_length = 1000;
    remake(s);
    EXPECT_EQ(ask(family_2), "0.0E0;4.0E-3;0.0E0;5.0E-6;-2.5E-3\n") << "the first point's time";
    EXPECT_EQ(ask(generic), "0.0E0;4.0E-3;0.0E0;5.0E-6;0\n");
    EXPECT_EQ(ask("HEADER OFF;DATA:SOURCE MATH1;:WFMPRE:MATH1:YMULT?"), "2.0E-2\n");
}

TEST_F(InstrumentTest, SamplesAgreeWithTheScaleValues)
{
    // Volts from samples and scale values stay within the screen: +-5 div.
    for (const char *source : { "CH1", "CH2", "CH3", "CH4", "MATH1", "MATH2", "REF1" }) {
        const std::string s = source;
        ask("HEADER OFF;DATA:ENCDG SRIBINARY;WIDTH 1;SOURCE " + s);
        const std::string block = blocks_of(ask("CURVE?"))[0];
        const sim::Scale scale = sim::scale_of(in, in.data_sources.front());
        double high = -1e9, low = 1e9;
        for (std::size_t p = 0; p < block.size(); ++p) {
            const double v = (sample(block, p, 1) - scale.yoff) * scale.ymult + scale.yzero;
            high = std::max(high, v);
            low = std::min(low, v);
        }
        const double div = scale.ymult * 25;
        EXPECT_LE(high / div, 5.2) << s;
        EXPECT_GE(low / div, -5.2) << s;
        EXPECT_GT((high - low) / div, 2.0) << s;
    }
}

TEST_F(InstrumentTest, NumbersInExponentForm)
{
    EXPECT_EQ(sim::nr3(0), "0.0E0");
    EXPECT_EQ(sim::nr3(1e-5), "1.0E-5");
    EXPECT_EQ(sim::nr3(4e-3), "4.0E-3");
    EXPECT_EQ(sim::nr3(1.5625e-5), "1.5625E-5");
    EXPECT_EQ(sim::nr3(-5120), "-5.12E3");
    EXPECT_EQ(sim::nr3(9.9999999e-3), "1.0E-2");
}

TEST_F(InstrumentTest, IdentificationPerModel)
{
    struct Case {
        sim::Model model;
        const char *marker;
    };
    for (Case c : { Case { sim::Model::generic, "ZRV 540" }, Case { sim::Model::zrv2, "ZRV 2" },
                    Case { sim::Model::zrv8, "ZRV 8" }, Case { sim::Model::zrv3, "ZRV 3" } }) {
        sim::Scenario s;
        s.model = c.model;
        remake(s);
        EXPECT_NE(ask("ID?").find(c.marker), std::string::npos) << c.marker;
    }
    sim::Scenario s;
    s.id = "MY SCOPE";
    remake(s);
    EXPECT_EQ(ask("ID?"), "ID MY SCOPE\n");
}

} // namespace
