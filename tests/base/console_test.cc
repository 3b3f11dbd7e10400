// The console reads: word and number reads and wait_for_enter on typed-ahead
// input and at end of input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/console.h"
#include "support/run_harness.h"

namespace
{

// Runs body on the input and returns what was left unread afterwards.
std::string rest_after(const std::string &input, const std::function<void()> &body)
{
    std::string rest;
    harness::run(input, [&] {
        body();
        int c;
        while ((c = read_char()) != EOF)
            rest += static_cast<char>(c);
    });
    return rest;
}

TEST(WordRead, SkipsWhiteSpaceAndLeavesTheNextBlankUnread)
{
    char word[80] = "old";
    bool got = false;
    std::string rest = rest_after(" \t\n\n  3abc next\n", [&] { got = read_word(word, sizeof word); });
    EXPECT_TRUE(got);
    EXPECT_STREQ(word, "3abc");
    EXPECT_EQ(rest, " next\n");
}

TEST(WordRead, AtEndOfInputLeavesTheWordUnchanged)
{
    char word[80] = "kept";
    for (const char *input : { "", "   \n\n" }) {
        bool got = true;
        harness::run(input, [&] { got = read_word(word, sizeof word); });
        EXPECT_FALSE(got) << '"' << input << '"';
        EXPECT_STREQ(word, "kept");
    }
}

TEST(WordRead, LongWordKeepsItsStartAndIsConsumedWhole)
{
    char word[80];
    std::string long_word(200, 'y');
    long_word[0] = 'a';
    std::string second;
    harness::run(long_word + " y\n", [&] {
        read_word(word, sizeof word);
        char next[80];
        read_word(next, sizeof next);
        second = next;
    });
    EXPECT_EQ(std::string(word), long_word.substr(0, 79));
    EXPECT_EQ(second, "y");
}

struct NumberCase {
    const char *input;
    NumberRead result;
    int32_t value; // starts at 77
    const char *rest;
};

class NumberRead_ : public testing::TestWithParam<NumberCase>
{
};

TEST_P(NumberRead_, BehavesLikePercentD)
{
    const NumberCase &c = GetParam();
    int32_t value = 77;
    NumberRead result {};
    std::string rest = rest_after(c.input, [&] { result = read_number(value); });
    EXPECT_EQ(result, c.result) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    EXPECT_EQ(rest, c.rest) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberRead_,
    testing::Values(NumberCase { "5 x\n", NumberRead::ok, 5, " x\n" },
                    NumberCase { "\n\n  -12abc", NumberRead::ok, -12, "abc" },
                    NumberCase { "+3\n", NumberRead::ok, 3, "\n" },
                    NumberCase { "007", NumberRead::ok, 7, "" },
                    NumberCase { "abc\n", NumberRead::no_number, 77, "abc\n" },
                    NumberCase { " -x", NumberRead::no_number, 77, "x" },
                    NumberCase { "", NumberRead::end_of_input, 77, "" },
                    NumberCase { " \n ", NumberRead::end_of_input, 77, "" },
                    NumberCase { "2147483647\n", NumberRead::ok, 2147483647, "\n" },
                    NumberCase { "-2147483648\n", NumberRead::ok, INT32_MIN, "\n" },
                    NumberCase { "2147483648\n", NumberRead::out_of_range, INT32_MAX, "\n" },
                    NumberCase { "-99999999999999999999999 1", NumberRead::out_of_range, INT32_MIN, " 1" }),
    [](const testing::TestParamInfo<NumberCase> &info) { return "case" + std::to_string(info.index); });

TEST(DiscardLine, DropsTheRestOfTheLineAndItsEnd)
{
    EXPECT_EQ(rest_after("abc def\nnext\n", [] { discard_line(); }), "next\n");
    EXPECT_EQ(rest_after("no line end", [] { discard_line(); }), "");
}

TEST(WaitForEnter, TakesOneCharacterOnly)
{
    EXPECT_EQ(rest_after("xyz\n3\n", [] { wait_for_enter(); }), "yz\n3\n");
    EXPECT_EQ(rest_after("\n\n", [] { wait_for_enter(); }), "\n");
}

TEST(WaitForEnter, ReturnsAtOnceAtEndOfInput)
{
    harness::Outcome o = harness::run("", [] {
        for (int i = 0; i < 3; ++i)
            wait_for_enter();
    });
    EXPECT_FALSE(o.ended);
}

TEST(TypedAhead, AnAcquisitionAnswerFeedsBothWaitsAndTheNextWord)
{
    // "5 x": the number takes 5, the two waits take the blank and the x, and
    // the line end left over is skipped by the next word read.
    int32_t value = 0;
    char word[80] = "";
    std::string rest = rest_after("5 x\ny\n", [&] {
        read_number(value);
        wait_for_enter();
        wait_for_enter();
        read_word(word, sizeof word);
    });
    EXPECT_EQ(value, 5);
    EXPECT_STREQ(word, "y");
    EXPECT_EQ(rest, "\n");
}

} // namespace

namespace
{

// After each kind of read, whether part of the line is still unread: the
// start waits for one Enter more when an answer left its line end behind.
TEST(LineOpen, TellsWhetherTheLatestReadLeftPartOfItsLine)
{
    enum Read { word, number, character, discard };
    struct Case {
        const char *input;
        Read read;
        bool open;
    } cases[] = {
        { "3\n", word, true },    { "3", word, false },        { "\n\n", word, false },
        { "25\n", number, true }, { "25 x\n", number, true },  { "x\n", number, true },
        { "", number, false },    { "\n", character, false },  { "ab\n", character, true },
        { "", character, false }, { "a b\n", discard, false },
    };
    for (const Case &c : cases) {
        bool open = !c.open;
        harness::run(c.input, [&] {
            char text[80];
            int32_t value = 0;
            switch (c.read) {
            case word:
                read_word(text, sizeof text);
                break;
            case number:
                read_number(value);
                break;
            case character:
                read_char();
                break;
            case discard:
                discard_line();
                break;
            }
            open = console_line_open();
        });
        EXPECT_EQ(open, c.open) << '"' << c.input << "\" read " << c.read;
    }
}

} // namespace
