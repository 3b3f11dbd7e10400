// Whole runs of the real program against the virtual instrument: every
// model's scale values give the same physical curve, and the bus rate bounds
// the rate the program reports.
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

#include "e2e/e2e.h"

namespace
{

struct Point {
    double x, y;
};

std::vector<Point> points_of(const std::string &text)
{
    std::vector<Point> points;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Point p {};
        if (std::sscanf(line.c_str(), "%lf,%lf", &p.x, &p.y) == 2)
            points.push_back(p);
    }
    return points;
}

TEST(SimRunEndToEnd, EveryModelGivesTheSameVoltsAndSeconds)
{
    // Five acquisitions of CH1, two bytes a point, saved as ASCII without header.
    const std::string input = "\n1\n2\n5\n\ny\na\nn\nn\nn\nn\nn\n";
    std::vector<std::vector<Point>> first_files;
    for (const char *model : { "generic", "zrv2", "zrv8", "zrv3" }) {
        SCOPED_TRACE(model);
        e2e::Result r = e2e::run(std::string("model ") + model + "\n", input);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("transfer rate = "), std::string::npos);
        for (const e2e::Call &poll : e2e::calls(r, "ibrsp"))
            EXPECT_EQ(poll.arg("spr"), "0x60");
        EXPECT_EQ(e2e::calls(r, "ibrsp").size(), 5u);
        EXPECT_EQ(e2e::list_files(r.dir),
                  (std::vector<std::string> { "hlv1-1.dat", "hlv2-1.dat", "hlv3-1.dat", "hlv4-1.dat",
                                              "hlv5-1.dat" }));
        const std::vector<Point> points = points_of(e2e::read_file(r.dir + "/hlv1-1.dat"));
        ASSERT_EQ(points.size(), 500u);
        // 500 points over 10 divisions of 500 us, the trigger in the middle;
        // a 1 kHz sine of about 4 divisions of 100 mV.
        EXPECT_NEAR(points.front().x, -2.5e-3, 1e-9);
        EXPECT_NEAR(points.back().x, 2.49e-3, 1e-9);
        double high = 0;
        for (const Point &p : points)
            high = std::max(high, std::fabs(p.y));
        EXPECT_GT(high, 0.3);
        EXPECT_LT(high, 0.5);
        first_files.push_back(points);
    }
    for (std::size_t m = 1; m < first_files.size(); ++m)
        for (std::size_t i = 0; i < 500; ++i) {
            EXPECT_NEAR(first_files[m][i].x, first_files[0][i].x, 1e-9);
            EXPECT_NEAR(first_files[m][i].y, first_files[0][i].y, 1e-6);
        }
}

TEST(SimRunEndToEnd, BusRateBoundsTheReportedRate)
{
    // 20 000 bytes a curve at 1 MB/s: at most 50 acquisitions a second.
    e2e::Result r = e2e::run("bus_rate 1MB/s\nrecord_length 10000\n", "\n1\n2\n5\n\nn\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("transfer rate = ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const double rate = std::atof(r.out.c_str() + at + 16);
    EXPECT_GT(rate, 0);
    EXPECT_LE(rate, 51.0) << r.out.substr(at); // 50, with the clock's millisecond steps
}

TEST(SimRunEndToEnd, LongestRecordOnFourChannels)
{
    // 100 000 points of two bytes: the program asks for twice the record as
    // its stop, the instrument clamps to the record.
    e2e::Result r = e2e::run("record_length 100000\n", "\n8\n2\n1\n\ny\nb\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(e2e::count_of(r.trace, "ibrd ud=16 count=200001 -> "), 4u);
    for (int ch = 1; ch <= 4; ++ch) {
        const std::string file = e2e::read_file(r.dir + "/hlv1-" + std::to_string(ch) + "-.isf");
        const std::size_t curve = file.find(";:CURVE #6200000");
        ASSERT_NE(curve, std::string::npos) << ch;
        EXPECT_EQ(file.size(), curve + 16 + 200000 + 1);
        EXPECT_EQ(file.back(), ch < 4 ? ',' : '\n');
        EXPECT_NE(file.find("NR_PT 100000;"), std::string::npos);
    }
}

} // namespace
