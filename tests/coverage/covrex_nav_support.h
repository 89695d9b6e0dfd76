// Helpers of the navigation, matching and path tests: a small database builder over the
// public creation calls and a callback recorder.
#pragma once

#include "covrex_fixture.h"

#include <map>
#include <string>
#include <vector>

#include "coverage/covrex_items.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_scope.h"

namespace covtest {

/// A history node as the history part lays it out: the marker 7, then its kind.
struct FakeHistoryNode {
    int32_t marker = 7;
    int32_t kind = 1;
    const char* name = "test1";
};

class NavTest : public CovrexTest {
protected:
    covrexT db = nullptr;

    void SetUp() override
    {
        CovrexTest::SetUp();
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override
    {
        if (db)
            covrex_Close(db);
        CovrexTest::TearDown();
    }

    covrexScope* du(const char* name, int language = 1)
    {
        return covrex_CreateScope(db, nullptr, name, nullptr, 1, language, COVREX_DU_MODULE, 0);
    }
    covrexScope* inst(covrexScope* parent, const char* name, covrexScope* unit, int language = 1)
    {
        return covrex_CreateInstance(db, parent, name, nullptr, 1, language, COVREX_INSTANCE, unit, 0);
    }
    covrexScope* scope(covrexScope* parent, const char* name, uint64_t type, int language = 1, int line = 0,
                       int token = 0, int fileIndex = 1)
    {
        covrexSourceInfoT src{{-1, fileIndex}, line, token};
        return covrex_CreateScope(db, parent, name, &src, 1, language, type, 0);
    }
    int item(covrexScope* s, const char* name, uint64_t type, int line = 0, int token = 0, int fileIndex = 1)
    {
        covrexCoverDataT data{};
        data.type = type;
        data.flags = COVREX_FLAG_IS_32BIT;
        data.data.int64 = 1;
        covrexSourceInfoT src{{-1, fileIndex}, line, token};
        return covrex_CreateNextCover(db, s, name, &data, &src);
    }
    /// A statement bin with its statement number (as the reader builds them).
    void stmt(covrexScope* s, int line, int number, int token = 0, int fileIndex = 1, uint64_t count = 0)
    {
        covrexItemTemplate t{};
        t.data.type = COVREX_STMTBIN;
        t.data.flags = COVREX_FLAG_IS_64BIT;
        t.data.data.int64 = count;
        t.src = covrexSourceInfoT{{-1, fileIndex}, line, token};
        t.stmtNumber = number;
        covrexScope* saved = db->currentScope;
        db->currentScope = s;
        covrexi_build_cover_item(db, &t);
        db->currentScope = saved;
    }

    static std::string lastText() { return reports().empty() ? "" : reports().back().text; }

    /// Names of the scopes a covrex_NextSubScope walk yields.
    std::vector<std::string> subScopes(covrexScope* parent, uint64_t mask)
    {
        std::vector<std::string> out;
        for (covrexScope* s = covrex_NextSubScope(db, parent, nullptr, mask); s;
             s = covrex_NextSubScope(db, parent, s, mask))
            out.push_back(s->name);
        return out;
    }
};

/// Collects callback records as "reason:name[:index]".
struct Recorder {
    std::vector<std::string> seen;
    int stopAfter = -1;  // answer -2 on this call (0-based), -1: never
    static int callback(void* userdata, covrexCBDataT* data);
};

}  // namespace covtest
