// The four acquisition phases in a row against a small scripted instrument:
// what the operator's answers make of the commands and the buffers.
#include <cstdlib>

#include "acquire/acquire.h"
#include "acquire_fixture.h"

namespace
{

// Answers "ID?", the record length query and "CURVE?". Each curve's data
// bytes are one letter: 'a' + acquisition x 4 + channel position.
struct ScriptedInstrument {
    std::string id;
    int record_length = 500;
    int width = 1;
    int channels = 1;
    int acquisition = 0;

    std::string operator()(const std::string &m)
    {
        if (m == "ID?")
            return id;
        if (m.rfind("DATA:WIDTH ", 0) == 0)
            width = std::atoi(m.c_str() + 11);
        if (m.rfind("DATA:SOURCE ", 0) == 0)
            channels = m.find(',') == std::string::npos ? 1 : 4;
        if (m == "HEADER OFF;HOR:RECO?")
            return std::to_string(record_length) + "\n";
        if (m != "CURVE?")
            return "";
        std::string reply;
        for (int c = 0; c < channels; ++c) {
            std::string data(static_cast<size_t>(record_length * width),
                             static_cast<char>('a' + acquisition * 4 + c));
            reply += curve_block(data) + (c + 1 < channels ? "," : "\n");
        }
        ++acquisition;
        return reply;
    }
};

class WholeTest : public AcquireTest
{
  protected:
    void TearDown() override
    {
        for (unsigned char *buffer : run.curves)
            std::free(buffer);
        AcquireTest::TearDown();
    }

    harness::Outcome acquire_all(const std::string &input)
    {
        driver.respond = std::ref(instrument);
        return harness::run(input, [&] {
            identify_instrument(run);
            run_setup_dialog(run);
            setup_instrument(run);
            run_acquisitions(run);
        });
    }

    std::string curve(int k) const
    {
        const unsigned char *b = run.curves[k];
        return std::string(b, b + run.record_bytes + 1);
    }

    ScriptedInstrument instrument;
};

TEST_F(WholeTest, FourChannelsTwoByteSamples)
{
    instrument.id = "HALVORINE,GENERIC\n";
    harness::Outcome o = acquire_all("\n8 2 2\n\n");
    ASSERT_FALSE(o.ended) << o.out;
    EXPECT_EQ(driver.written(),
              (std::vector<std::string> {
                  "ID?", "DATA:WIDTH 2", "DATA:ENCDG SRIBINARY", "DATA:SOURCE CH1,CH2,CH3,CH4",
                  "DATA:START 1", "SELECT:CH1 ON;CH2 ON;CH3 ON;CH4 ON", "HEADER OFF;HOR:RECO?",
                  "DATA:STOP 1000", "DESE 1;*ESE 1;*SRE 32", "ACQUIRE:STOPAFTER SEQ", "HEADER OFF", "*CLS",
                  "ACQUIRE:STATE ON", "*OPC", "CURVE?", "*CLS", "ACQUIRE:STATE ON", "*OPC", "CURVE?" }));
    EXPECT_EQ(run.curve_count, 8);
    EXPECT_EQ(run.record_bytes, 1000);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(curve(k), std::string(1000, static_cast<char>('a' + k)) + (k % 4 == 3 ? "\n" : ",")) << k;
    EXPECT_EQ(run.curves[8], nullptr);
    EXPECT_EQ(run.block_digits, 4);
    EXPECT_EQ(driver.ops().back(), "ibloc");
}

TEST_F(WholeTest, FourChannelSourceOnAFamily2Instrument)
{
    instrument.id = "HALVORINE,ZRV 2024\n";
    harness::Outcome o = acquire_all("\n8 1 3\n\n");
    ASSERT_FALSE(o.ended) << o.out;
    EXPECT_EQ(run.family, FAMILY_2);
    EXPECT_EQ(run.channels, 1);
    EXPECT_EQ(run.curve_count, 3);
    std::vector<std::string> written = driver.written();
    EXPECT_EQ(written[3], "DATA:SOURCE CH1,CH2,CH3,CH4");
    EXPECT_EQ(written[5], "SELECT:CH1,CH2,CH3,CH4 ON");
    // The instrument sends four blocks a reply; the run reads the first.
    EXPECT_EQ(curve(0), std::string(500, 'a') + ",");
}

} // namespace
