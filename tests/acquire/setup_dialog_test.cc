// run_setup_dialog: the three questions, their re-asking, typed-ahead
// answers, the channels rule and end of input.
#include "acquire/acquire.h"
#include "acquire_fixture.h"
#include "base/console.h"

namespace
{

// The table and its prompt form one text because a rejected source prints both again.
const std::string table_text = "\tZRV WAVEFORM SOURCE SELECTION TABLE \n"
                               "\t[1] CH1\n\t[2] CH2\n\t[3] CH3\n\t[4] CH4\n"
                               "\t[5] MATH1\n\t[6] MATH2\n\t[7] REF1\n\t[8] CH1,CH2,CH3,CH4\n"
                               "\nENTER WAVEFORM LOG SOURCE<> ";
// Kept apart from the table: a rejected width repeats this line alone.
const std::string width_prompt = "SELECT 1 or 2 Byte Data <> ";

// What a case expects on standard output, one letter a print: T the source
// table with its prompt, W the width prompt, a the acquisitions prompt for
// one channel (up to 100), b for four (up to 25).
std::string expand(const std::string &letters)
{
    // "TWa" is a dialog without rejections on one channel. Each repeated letter stands for one
    // more asking, so "TWWa" means one rejected width. An unknown letter adds nothing.
    std::string out;
    for (char l : letters) {
        switch (l) {
        case 'T':
            out += table_text;
            break;
        case 'W':
            out += width_prompt;
            break;
        case 'a':
            out += "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>";
            break;
        // Four channels fill four entries per acquisition, so 25 acquisitions use the same 100
        // curves as the one-channel limit.
        case 'b':
            out += "SELECT UP TO 25 ACQUISITIONS TO BE ACQUIRED<>";
            break;
        }
    }
    return out;
}

// One dialog from typed input to result. When input_ended is set, the test stops after the output
// and the exit, and the fields from source on are not compared.
struct DialogCase {
    const char *name;
    int family;
    const char *input;
    const char *prints; // letters for expand()
    bool input_ended;   // the run ends: input ended at a question
    const char *source; // then, when the dialog completes:
    int channels;
    int width;
    // Acquisitions times channels, not the number typed: 3 on four channels gives 12.
    int curve_count;
    const char *unread; // what the dialog leaves unread
};

// A number that cannot be read keeps the value already held. In "2 x" that is the start value 1,
// which is valid, so width and acquisitions are both accepted and "x" stays unread. In "1 5 x 2 7"
// the width held is the rejected 5, so the question is asked again and the rest of that line is
// dropped; "2 7" then comes from the next line. End of input follows the same rule: "4" completes
// with start values, while "1 7" ends the run.
const DialogCase dialog_cases[] = {
    { "typed_ahead_on_one_line", FAMILY_GENERIC, "3 2 10\n", "TWa", false, "CH3", 1, 2, 10, "\n" },
    { "one_answer_a_line", FAMILY_GENERIC, "1\n1\n1\n", "TWa", false, "CH1", 1, 1, 1, "\n" },
    { "source_rejects_reprint_the_whole_table", FAMILY_GENERIC, "0 9 -1 abc +x 5\n1 1\n", "TTTTTTWa", false,
      "MATH1", 1, 1, 1, "\n" },
    { "source_word_with_trailing_letters", FAMILY_GENERIC, "3abc 1 1\n", "TWa", false, "CH3", 1, 1, 1, "\n" },
    { "source_with_plus_sign", FAMILY_GENERIC, "+7 1 1\n", "TWa", false, "REF1", 1, 1, 1, "\n" },
    { "source_beyond_int_range", FAMILY_GENERIC, "99999999999 -99999999999 6 1 1\n", "TTTWa", false, "MATH2",
      1, 1, 1, "\n" },
    { "width_rejects_reask_the_prompt_alone", FAMILY_GENERIC, "1 0 3 -1 99999999999 2 1\n", "TWWWWWa", false,
      "CH1", 1, 2, 1, "\n" },
    { "width_not_a_number_keeps_1", FAMILY_GENERIC, "2 x\n", "TWa", false, "CH2", 1, 1, 1, "x\n" },
    { "width_not_a_number_after_a_rejected_one", FAMILY_GENERIC, "1 5 x 2 7\n2 7\n", "TWWWa", false, "CH1", 1,
      2, 7, "\n" },
    { "acquisitions_0", FAMILY_GENERIC, "1 1 0\n", "TWa", false, "CH1", 1, 1, 0, "\n" },
    { "acquisitions_100", FAMILY_GENERIC, "1 1 100\n", "TWa", false, "CH1", 1, 1, 100, "\n" },
    { "acquisitions_101_and_negative_rejected", FAMILY_GENERIC, "1 1 101 -1 99\n", "TWaaa", false, "CH1", 1,
      1, 99, "\n" },
    { "four_channels_25", FAMILY_GENERIC, "8 2 25\n", "TWb", false, "CH1,CH2,CH3,CH4", 4, 2, 100, "\n" },
    { "four_channels_26_rejected", FAMILY_GENERIC, "8 1 26 3\n", "TWbb", false, "CH1,CH2,CH3,CH4", 4, 1, 12,
      "\n" },
    { "four_channels_0", FAMILY_GENERIC, "8 1 0\n", "TWb", false, "CH1,CH2,CH3,CH4", 4, 1, 0, "\n" },
    { "four_channels_not_a_number_keeps_1", FAMILY_GENERIC, "8 1 x\n", "TWb", false, "CH1,CH2,CH3,CH4", 4, 1,
      4, "x\n" },
    { "source_8_family_2_is_one_channel", FAMILY_2, "8 1 100\n", "TWa", false, "CH1,CH2,CH3,CH4", 1, 1, 100,
      "\n" },
    { "source_8_family_3_is_one_channel", FAMILY_3, "8 1 26\n", "TWa", false, "CH1,CH2,CH3,CH4", 1, 1, 26,
      "\n" },
    { "end_at_source", FAMILY_GENERIC, "", "T", true, "", 0, 0, 0, "" },
    { "end_at_source_after_blanks", FAMILY_GENERIC, "  \n\n", "T", true, "", 0, 0, 0, "" },
    { "end_at_source_after_a_rejected_one", FAMILY_GENERIC, "9\n", "TT", true, "", 0, 0, 0, "" },
    { "end_with_accepted_start_values", FAMILY_GENERIC, "4", "TWa", false, "CH4", 1, 1, 1, "" },
    { "end_at_a_rejected_width", FAMILY_GENERIC, "1 7\n", "TWW", true, "", 0, 0, 0, "" },
    { "end_after_a_failed_read_at_a_rejected_width", FAMILY_GENERIC, "1 5 x", "TWWW", true, "", 0, 0, 0, "" },
    { "end_at_rejected_acquisitions", FAMILY_GENERIC, "1 2 200", "TWaa", true, "", 0, 0, 0, "" },
};

void PrintTo(const DialogCase &c, std::ostream *os) { *os << c.name; }

// Takes the table above as its parameter; tests that need no case use the same fixture through
// TEST_F.
class DialogTest : public AcquireTest, public testing::WithParamInterface<DialogCase>
{
};

TEST_P(DialogTest, AsksAndAccepts)
{
    const DialogCase &c = GetParam();
    // Set before the dialog, which needs it for source 8: four channels for the generic family,
    // one for families 2 and 3, though the source text is the same.
    run.family = c.family;
    std::string unread;
    harness::Outcome o = harness::run(c.input, [&] {
        run_setup_dialog(run);
        // Collects what is left, to prove that the dialog takes no more than its answers.
        for (int ch; (ch = read_char()) != EOF;)
            unread += static_cast<char>(ch);
    });
    // Checked before the branch below, so a run cut short must also have asked the right
    // questions.
    EXPECT_EQ(o.out, expand(c.prints));
    if (c.input_ended) {
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        // End of input ends the run with status 1 but is no bus failure, so the handles are not
        // taken offline.
        EXPECT_TRUE(driver.of("ibonl").empty());
        return;
    }
    EXPECT_FALSE(o.ended);
    EXPECT_STREQ(run.source, c.source);
    EXPECT_EQ(run.channels, c.channels);
    EXPECT_EQ(run.width, c.width);
    EXPECT_EQ(run.curve_count, c.curve_count);
    // Exactly one write, however often the width was rejected: only the accepted value is sent.
    EXPECT_EQ(driver.written(), std::vector<std::string> { "DATA:WIDTH " + std::to_string(c.width) });
    EXPECT_EQ(unread, c.unread);
}

INSTANTIATE_TEST_SUITE_P(Answers, DialogTest, testing::ValuesIn(dialog_cases),
                         [](const testing::TestParamInfo<DialogCase> &info) { return info.param.name; });

// The first write is made to fail. The output must stop after the width prompt, although "10" is
// waiting in the input, which places the write between the two questions. This test must not call
// GetParam, since it runs without a case.
TEST_F(DialogTest, WidthIsSentBeforeTheAcquisitionsQuestion)
{
    driver.failures.push_back({ "ibwrt", 1, 0x8000, 2, 0 });
    harness::Outcome o = harness::run("3 2 10\n", [&] { run_setup_dialog(run); });
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, table_text + width_prompt +
                         "ibwrt Error: Unable to Setup DATA:WIDTH\n"
                         "ibsta=&H8000  < ERR >\niberr= 2 ENOL <No Listener>\nibcntl= 0 (0x0)\n");
    // The failing message is recorded too, so the width typed did reach the write.
    EXPECT_EQ(driver.written(), std::vector<std::string> { "DATA:WIDTH 2" });
    expect_released_device_then_board();
}

// The table counts from 0 while the number typed counts from 1: answer 1 is sources[0], "CH1", and
// source_number keeps the 1 as typed.
TEST_F(DialogTest, SourceTableIsFilled)
{
    harness::run("1 1 1\n", [&] { run_setup_dialog(run); });
    const char *expected[] = { "CH1", "CH2", "CH3", "CH4", "MATH1", "MATH2", "REF1", "CH1,CH2,CH3,CH4" };
    for (int n = 0; n < 8; ++n)
        EXPECT_STREQ(run.sources[n], expected[n]);
    EXPECT_EQ(run.source_number, 1);
}

} // namespace
