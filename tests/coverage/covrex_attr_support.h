// Shared set-up of the attribute, tag, file-table and property tests: a database with a
// design unit and an instance, and test records made in the history record layout.
#pragma once

#include "covrex_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_mem.h"

namespace covtest {

// Gives each test a database holding one module design unit, "work.top", and one instance of it,
// "top". Helpers act on db unless a handle is passed. Each call of open() points du and top at the
// newest database while db keeps the first, so a test that opens another one has to pass its
// handle together with top. Index -1 addresses the object itself; 0 and up address a cover item or
// an array element.
class CovrexParts : public CovrexTest {
protected:
    covrexT db = nullptr;
    covrexScope* du = nullptr;
    covrexScope* top = nullptr;
    // Handles that TearDown closes. A test may push its own handle here, and then must not close
    // it itself.
    std::vector<covrexT> opened;

    void SetUp() override
    {
        CovrexTest::SetUp();
        // Fills du and top as well as db.
        db = open(COVREX_API_VERSION);
    }

    void TearDown() override
    {
        for (covrexT d : opened)
            covrex_Close(d);
        CovrexTest::TearDown();
    }

    // The version is the one the client claims, so a test can act as an older client.
    covrexT open(int32_t version)
    {
        covrexT d = covrex_OpenV(nullptr, version);
        opened.push_back(d);
        du = covrex_CreateScope(d, nullptr, "work.top", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        top = covrex_CreateInstance(d, nullptr, "top", nullptr, 1, 0, COVREX_INSTANCE, du, 0);
        return d;
    }

    covrexScope* scope(covrexScope* parent, const char* name, uint64_t type, covrexT d = nullptr)
    {
        return covrex_CreateScope(d ? d : db, parent, name, nullptr, 1, 1, type, 0);
    }

    covrexScope* scopeAt(covrexScope* parent, const char* name, uint64_t type, int line)
    {
        // Only line and token are set; tests of relative statement lines need a known line to
        // measure from.
        covrexSourceInfoT src{};
        src.line = line;
        src.token = 1;
        return covrex_CreateScope(db, parent, name, &src, 1, 1, type, 0);
    }

    int bin(covrexScope* s, const char* name, uint64_t type, uint64_t count, int line = 0,
            covrexT d = nullptr)
    {
        return addCover(d ? d : db, s, name, type, count, line);
    }

    /// A test record in the history record layout (no history index).
    covrexTestRecord* testRecord(const char* name, covrexT d = nullptr)
    {
        covrexT owner = d ? d : db;
        auto* t = static_cast<covrexTestRecord*>(covrexi_alloc(owner, sizeof(covrexTestRecord)));
        t->marker = COVREX_OBJECT_MARKER;
        t->kind = COVREX_HISTORY_TEST;
        t->logicalName = covrexi_strdup(owner, name);
        t->db = owner;
        return t;
    }

    static covrexAttrValueT intValue(int32_t v)
    {
        covrexAttrValueT a{};
        a.type = COVREX_ATTR_INT;
        a.u.ivalue = v;
        return a;
    }
    // Holds the caller's pointer, so s must outlive the value. Null is allowed and gives a string
    // value without text.
    static covrexAttrValueT textValue(const char* s)
    {
        covrexAttrValueT a{};
        a.type = COVREX_ATTR_STRING;
        a.u.svalue = s;
        return a;
    }

    int addInt(covrexObjT obj, int index, const char* key, int32_t v, covrexT d = nullptr)
    {
        covrexAttrValueT a = intValue(v);
        return covrex_AttrAdd(d ? d : db, obj, index, key, &a);
    }
    int addText(covrexObjT obj, int index, const char* key, const char* s, covrexT d = nullptr)
    {
        covrexAttrValueT a = textValue(s);
        return covrex_AttrAdd(d ? d : db, obj, index, key, &a);
    }

    /// Keys in iteration order, each with its value's text ("key=value").
    std::vector<std::string> keys(covrexObjT obj, int index = -1, covrexT d = nullptr)
    {
        std::vector<std::string> out;
        covrexT h = d ? d : db;
        covrexAttrValueT* v = nullptr;
        // A null key starts the walk, and each later step hands back the key just received.
        for (const char* k = covrex_AttrNext(h, obj, index, nullptr, &v); k;
             k = covrex_AttrNext(h, obj, index, k, &v)) {
            // Lists and byte blocks have no text form and show as "?".
            const char* text = covrexi_attr_value_text(v);
            out.push_back(std::string(k) + "=" + (text ? text : "?"));
        }
        return out;
    }

    // Tests compare the whole sequence, so earlier reports must be cleared first.
    std::vector<int> reportNumbers() const
    {
        std::vector<int> n;
        for (const Report& r : reports())
            n.push_back(r.msgno);
        return n;
    }
};

}  // namespace covtest
