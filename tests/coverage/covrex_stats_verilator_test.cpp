// The summary of a coverage file written by another simulator's coverage run
// (tests/coverage/data/verilator), loaded as statement bins under the instances of its
// hierarchy, against what that simulator's own coverage tool reports for the file: the
// covered points of its ranking and the points of the file it writes back.
#include "covrex_nav_support.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../support/program_run.h"
#include "coverage/covrex_summary.h"

using namespace covtest;

namespace {

// One record of the coverage file. Records are never merged here, so two points on the same line
// of the same hierarchy stay two points.
struct Point {
    std::string hier;
    int line = 0;
    uint64_t count = 0;
};

std::vector<Point> readPoints(const std::string& file)
{
    std::vector<Point> points;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("C '", 0) != 0)
            continue;
        // The last quote followed by a space ends the keys, so a quote inside a value does not cut
        // them short.
        size_t close = line.rfind("' ");
        if (close == std::string::npos)
            continue;
        Point p;
        p.count = std::stoull(line.substr(close + 2));
        std::string keys = line.substr(3, close - 3);
        auto value = [&](const std::string& key) {
            // Both delimiters belong to the tag, so a short key such as "l" cannot match inside a
            // longer key or a value.
            std::string tag = "\001" + key + "\002";
            size_t at = keys.find(tag);
            if (at == std::string::npos)
                return std::string();
            at += tag.size();
            // For the last key there is no further \001: npos minus at is still larger than what
            // remains, and substr stops at the end of the string.
            return keys.substr(at, keys.find('\001', at) - at);
        };
        p.hier = value("h");
        std::string l = value("l");
        // std::stoi throws on an empty string, so a point without a line gets 0.
        p.line = l.empty() ? 0 : std::stoi(l);
        points.push_back(p);
    }
    return points;
}

class CovrexStatsVerilator : public NavTest {
protected:
    // The one design unit shared by the instances made here, created when the first of them is
    // needed.
    covrexScope* unit = nullptr;

    // Walks the dotted path from the top level, reusing a scope that exists and creating one that
    // does not. "top.a" followed by "top.b" creates "top" once. An empty path gives nullptr.
    covrexScope* instanceOf(const std::string& hier)
    {
        covrexScope* parent = nullptr;
        std::stringstream parts(hier);
        std::string part;
        while (std::getline(parts, part, '.')) {
            covrexScope* s = covrex_MatchScopeByName(db, parent, part.c_str());
            if (!s) {
                if (!unit)
                    unit = du("work.top");
                s = inst(parent, part.c_str(), unit);
            }
            parent = s;
        }
        return parent;
    }
};

TEST_F(CovrexStatsVerilator, SummaryCountsMatchTheSimulatorsCoverageTool)
{
    if (std::system("verilator_coverage --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "verilator_coverage is not installed";
    std::string data = std::string(SUITE_TEST_DATA_DIR) + "/verilator/coverage.dat";
    std::vector<Point> points = readPoints(data);
    ASSERT_GT(points.size(), 20u);
    std::map<covrexScope*, int> numbers;
    for (const Point& p : points) {
        covrexScope* in = instanceOf(p.hier);
        // Stops at a point without a hierarchy, for which instanceOf returns nullptr.
        ASSERT_NE(in, nullptr) << p.hier;
        // The numbers run from 1 within each instance, which keeps points on the same line apart.
        stmt(in, p.line, ++numbers[in], 0, 1, p.count);
    }
    covrexSummaryT rec{};
    ASSERT_EQ(covrex_CalcCoverageSummary(db, nullptr, 1, &rec, nullptr), 0);

    // The peer's ranking: "<covered>, <rank>, <points>, <file>".
    testsupport::RunResult rank = testsupport::runShell(
        "verilator_coverage --rank " + testsupport::quote(data), dir + "/rank.out", dir + "/rank.err");
    ASSERT_EQ(rank.rc, 0) << rank.err;
    std::smatch m;
    // Only the first number is used. The other two and the opening quote make sure that a ranking
    // row is matched and not some other text with a number in it.
    std::regex row(R"(\s*(\d+),\s*(\d+),\s*(\d+),\s*\")");
    ASSERT_TRUE(std::regex_search(rank.out, m, row)) << rank.out;
    int covered = std::stoi(m[1]);
    // The peer's own copy of the file: one line per point.
    std::string copy = dir + "/copy.dat";
    testsupport::RunResult write = testsupport::runShell(
        "verilator_coverage --write " + testsupport::quote(copy) + " " + testsupport::quote(data),
        dir + "/write.out", dir + "/write.err");
    ASSERT_EQ(write.rc, 0) << write.err;
    int total = static_cast<int>(readPoints(copy).size());

    EXPECT_EQ(rec.cat[5].numCovered, covered);
    EXPECT_EQ(rec.cat[5].numItems, total);
    // The factor 100.0 makes this a floating-point division: 30 of 40 gives 75, where an integer
    // 30 / 40 would give 0.
    EXPECT_DOUBLE_EQ(rec.cat[5].coverage, covered * 100.0 / total);
    double v = 0.0;
    // Statement bins are the only items in this database, so its total must equal their
    // percentage. Success is 1 here, while the summary call above returns 0.
    EXPECT_EQ(covrex_GetTotalCoverage(db, nullptr, &v, nullptr), 1);
    EXPECT_DOUBLE_EQ(v, covered * 100.0 / total);
}

}  // namespace
