// A coverage file written by another simulator's coverage run (tests/coverage/data/verilator:
// top.v simulated with main.cpp after `verilator --cc --exe --build --coverage`) loaded
// through the scope and item calls: every point is found again by its hierarchical path,
// and a walk over the whole database counts exactly the points of the file.
#include "covrex_nav_support.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace covtest;

namespace {

/// One coverage point of the file: its keys and its count.
struct Point {
    std::map<std::string, std::string> keys;
    uint64_t count = 0;
};

/// Reads the points ("C '<keys>' count" lines; keys are \001 name \002 value pairs).
std::vector<Point> readPoints(const std::string& file)
{
    std::vector<Point> points;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // A file that cannot be opened ends the loop at once and gives an empty list, not an error.
    while (std::getline(in, line)) {
        if (line.rfind("C '", 0) != 0)
            continue;
        // The search runs from the end of the line, so a quote and space inside a key's value do
        // not end the keys early.
        size_t close = line.rfind("' ");
        if (close == std::string::npos)
            continue;
        Point p;
        p.count = std::stoull(line.substr(close + 2));
        std::string keys = line.substr(3, close - 3);
        size_t at = 0;
        // With keys "\001l\00212\001n\0025" the first pass has at 0, eq 2 and next 5, so key "l"
        // gets the two characters from 3, "12". The last pair has no next marker and takes the
        // rest of the string.
        while ((at = keys.find('\001', at)) != std::string::npos) {
            size_t eq = keys.find('\002', at);
            size_t next = keys.find('\001', at + 1);
            if (eq == std::string::npos)
                break;
            p.keys[keys.substr(at + 1, eq - at - 1)] =
                keys.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
            // Moving on to the \002 leaves this pair's own \001 behind, so the next search lands
            // on the following pair instead of finding the same one for ever.
            at = eq;
        }
        points.push_back(std::move(p));
    }
    return points;
}

class CovrexVerilator : public NavTest {
protected:
    /// The instance of a dotted hierarchy, made on first need (design unit per module).
    covrexScope* instanceOf(const std::string& hier, const std::string& module)
    {
        // A null parent stands for the top level. An empty hierarchy never enters the loop and
        // returns null, which the caller asserts against.
        covrexScope* parent = nullptr;
        std::stringstream parts(hier);
        std::string part, sofar;
        while (std::getline(parts, part, '.')) {
            sofar += (sofar.empty() ? "" : ".") + part;
            covrexScope* s = covrex_MatchScopeByName(db, parent, part.c_str());
            if (!s) {
                // Only the last part has a known module; an ancestor made on the way takes its own
                // instance name as unit name. "top.t" with module "sub" uses work.top and then
                // work.sub.
                std::string unitName = "work." + (sofar == hier ? module : part);
                covrexScope* unit = covrex_MatchDU(db, unitName.c_str());
                if (!unit)
                    unit = du(unitName.c_str());
                s = inst(parent, part.c_str(), unit);
            }
            parent = s;
        }
        return parent;
    }
};

TEST_F(CovrexVerilator, EveryPointIsFoundByItsPathAndTheWalkCountsThemAll)
{
    std::vector<Point> points = readPoints(std::string(SUITE_TEST_DATA_DIR) + "/verilator/coverage.dat");
    // Without this check a missing or empty data file would let all the loops below pass with
    // nothing compared.
    ASSERT_GT(points.size(), 20u);
    struct Placed {
        std::string path;
        covrexScope* scope;
        int index;
        uint64_t count;
    };
    std::vector<Placed> placed;
    std::map<std::pair<covrexScope*, int>, int> statementsOnLine;
    struct Statement {
        size_t at;  // in placed
        covrexScope* scope;
        int line, column;
    };
    std::vector<Statement> statements;
    uint64_t total = 0;
    for (const Point& p : points) {
        const std::string& page = p.keys.at("page");
        std::string kind = page.substr(0, page.find('/'));
        // "v_line/top" splits into kind "v_line" and module "top". A page without a slash gives
        // the whole text for both, since npos + 1 wraps to 0.
        std::string module = page.substr(page.find('/') + 1);
        std::string hier = p.keys.at("h");
        int line = std::stoi(p.keys.at("l"));
        int column = p.keys.count("n") ? std::stoi(p.keys.at("n")) : 0;
        covrexScope* in = instanceOf(hier, module);
        ASSERT_NE(in, nullptr) << hier << " " << lastText();
        std::string path = "/" + hier;
        for (char& c : path)
            c = c == '.' ? '/' : c;
        covrexScope* holder = in;
        int index = -1;
        if (kind == "v_line") {
            // Statements of one line are told apart by their statement number; the list
            // keeps (line, column) order, so the index is known once all are in.
            int number = statementsOnLine[{in, line}]++;
            stmt(in, line, number, column, 1, p.count);
            path += "/#stmt#" + std::to_string(line) + "#" + std::to_string(number) + "#";
            statements.push_back({placed.size(), in, line, column});
        } else {
            std::string name = p.keys.at("o");
            if (kind == "v_branch")
                name += "@" + std::to_string(line);
            // Points of one kind share a single holder scope under their instance, made when the
            // first of them arrives.
            holder = covrex_MatchScopeByName(db, in, kind.c_str());
            if (!holder)
                holder = scope(in, kind.c_str(), COVREX_GENERIC);
            ASSERT_NE(holder, nullptr) << lastText();
            covrexCoverDataT data{};
            data.type = COVREX_USERBIN;
            data.flags = COVREX_FLAG_IS_64BIT;
            data.data.int64 = p.count;
            covrexSourceInfoT src{{-1, 1}, line, column};
            index = covrex_CreateNextCover(db, holder, name.c_str(), &data, &src);
            ASSERT_GE(index, 0) << name << " " << lastText();
            path += "/" + kind + "/" + name;
        }
        placed.push_back({path, holder, index, p.count});
        total += p.count;
    }
    ASSERT_TRUE(reports().empty()) << lastText();
    // The index is the number of statements in the same scope that sort earlier by line, then
    // column, then file order. Statements read as (12,5), (10,3), (12,1) get the indexes 2, 0 and
    // 1.
    for (const Statement& st : statements) {
        int before = 0;
        for (const Statement& other : statements)
            if (other.scope == st.scope &&
                (other.line < st.line || (other.line == st.line && other.column < st.column) ||
                 (other.line == st.line && other.column == st.column && other.at < st.at)))
                ++before;
        placed[st.at].index = before;
    }

    for (const Placed& p : placed) {
        covrexScope* s = nullptr;
        int index = -1;
        EXPECT_EQ(covrex_MatchCoverByPath(db, p.path.c_str(), &s, &index), 1) << p.path;
        EXPECT_EQ(s, p.scope) << p.path;
        EXPECT_EQ(index, p.index) << p.path;
        covrexCoverDataT data{};
        // A failed match is already recorded above; the guard keeps its index of -1 out of the
        // data call.
        if (index >= 0 && covrex_GetCoverData(db, s, index, nullptr, &data, nullptr) == 0) {
            EXPECT_EQ(data.data.int64, p.count) << p.path;
        }
    }

    size_t walked = 0;
    uint64_t sum = 0;
    // Scope and index are the walk's position and are handed back in on each call, so the loop
    // body must not change them.
    covrexScope* s = nullptr;
    int index = -1;
    while (covrex_NextCoverInDB(db, &s, &index, -1) == 1) {
        covrexCoverDataT data{};
        ASSERT_EQ(covrex_GetCoverData(db, s, index, nullptr, &data, nullptr), 0);
        sum += data.data.int64;
        ++walked;
    }
    // The number of items shows a point lost or visited twice, and the sum shows a count that
    // changed.
    EXPECT_EQ(walked, points.size());
    EXPECT_EQ(sum, total);
}

}  // namespace
