// The fields of every scope and cover kind in both forms of the scope tree: for each kind a
// record with values away from the defaults (and one at the defaults) is saved in the text
// and in the token form, both files read back to one dump, saving what was read gives the
// same bytes again, and the bytes are the ones the forms have always written (CRC-32 of
// the text file and of the token form's segment 2).
#include "covrex_attr_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "covrex_dump_support.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"

namespace covtest {
namespace {

uint32_t crcOf(const std::string& bytes)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string hexOf(const std::string& bytes)
{
    std::string out;
    char b[4];
    // The loop variable has to be unsigned: a negative char would be widened to int and print as
    // ffffff.. instead of two digits.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

/// What a case builds with: the database, its instance "top", and small makers.
struct Maker {
    // Both pointers are borrowed from the fixture; a Maker frees nothing.
    covrexT db;
    covrexScope* top;

    covrexScope* scope(covrexScope* parent, const char* name, uint64_t type, int line = 7)
    {
        covrexSourceInfoT src{};
        src.line = line;
        src.token = 2;
        return covrex_CreateScope(db, parent, name, &src, 3, 1, type, 0);
    }
    int cover(covrexScope* s, const char* name, uint64_t type, int64_t count, uint32_t flags = 0,
              int32_t goal = 1, int line = 9)
    {
        covrexCoverDataT d{};
        d.type = type;
        // Each item made here gets the 32-bit flag on top of the flags passed. A case that needs
        // an exact flag word therefore writes it into the record afterwards.
        d.flags = flags | COVREX_FLAG_IS_32BIT;
        d.data.int64 = static_cast<uint64_t>(count);
        d.goal = goal;
        d.weight = 1;
        // The limit is fixed at -1 here, so cases that test limits set them on the finished
        // record.
        d.limit = -1;
        covrexSourceInfoT src{};
        src.line = line;
        src.token = 3;
        int index = covrex_CreateNextCover(db, s, name, &d, &src);
        EXPECT_GE(index, 0) << name;
        return index;
    }
    /// A covergroup bin with its second text.
    void cvg(covrexScope* s, const char* name, uint64_t type, int64_t count, int32_t goal, int line,
             const char* text2)
    {
        int index = cover(s, name, type, count, 0, goal, line);
        // The creation call has no parameter for the second text, so it is written into the
        // record, as a copy made through the database.
        if (auto* b = item<covrexCvgBin>(s, index))
            b->text2 = covrexi_strdup(db, text2);
    }
    // Copies a literal through the database, for the char* fields that the cases fill in directly.
    char* text(const char* t) { return covrexi_strdup(db, t); }
    // The type found is not checked against T, so the caller must name the record type that
    // belongs to the kind of the item. The cases use the result without a null check, which needs
    // an index that exists.
    template <class T>
    T* item(covrexScope* s, int index)
    {
        uint64_t type = 0;
        return static_cast<T*>(covrexi_find_cover_item(db, s, index, &type));
    }
};

// One database content with the checksums of its two saved forms. The checksums cover what build
// creates, so changing a name, line, count or flag in a case changes them as well. A new case also
// needs a name that can serve as a test name.
struct KindCase {
    const char* name;
    // Fills the database. An ASSERT inside ends only this function, and the test body then carries
    // on with what was built so far.
    std::function<void(Maker&)> build;
    uint32_t textCrc;   ///< of the text form's segment 2
    uint32_t tokenCrc;  ///< of the token form's segment 2
    bool stable;        ///< a second save of what was read gives the same bytes
};

// Fixture for the table-driven test and, under a second name, for the tests of older files. Those
// are plain TEST_F tests without a parameter, so code shared with them must not call GetParam.
class CovrexKindFields : public CovrexParts, public ::testing::WithParamInterface<KindCase> {
protected:
    void SetUp() override { CovrexParts::SetUp(); }

    std::string file(const char* name) const { return dir + "/" + name; }

    // Opens a saved file and makes its content load at once, so that a read error is reported here
    // with the path. The handle is recorded in opened; a null result is returned unrecorded for
    // the caller to check.
    covrexT reopen(const std::string& path)
    {
        covrexT d = covrex_OpenV(path.c_str(), COVREX_API_VERSION);
        if (d) {
            opened.push_back(d);
            EXPECT_TRUE(covrexi_ensure_loaded(d)) << path;
        }
        return d;
    }
};

// Each case writes values that differ from field to field, so that two swapped fields change the
// bytes or the dump. Where the creation calls have no parameter for a field, the case finds the
// finished record and sets it there.
const KindCase CASES[] = {
    {"design_unit_and_instances",
     [](Maker& m) {
         static_cast<covrexDuScope*>(m.top->type ? static_cast<covrexInstanceScope*>(m.top)->du : nullptr)
             ->text = m.text("unit text");
         covrexScope* du = static_cast<covrexInstanceScope*>(m.top)->du;
         // The three instances share the design unit of "top". The type number in the name keeps
         // the names apart.
         for (uint64_t type : {COVREX_PROGRAM, COVREX_PACKAGE, COVREX_INTERFACE}) {
             std::string name = "i" + std::to_string(type);
             ASSERT_NE(covrex_CreateInstance(m.db, m.top, name.c_str(), nullptr, 2, 1, type, du, 0), nullptr);
         }
     },
     0x43f0ef0a, 0x2a5bf8b5, true},
    {"branch",
     [](Maker& m) {
         auto* b = static_cast<covrexBranchScope*>(m.scope(m.top, "if#1", COVREX_BRANCH));
         b->hasElse = 1;
         b->branchKind = 1;
         b->branchCount = 3;
         m.cover(b, "t", COVREX_BRANCHBIN, 4);
         m.cover(b, "e", COVREX_BRANCHBIN, 0, 0x20);
         // Index 1 is the "e" bin. It gets values in the fields that cover cannot set, while "t"
         // keeps what creation gave it, so both states are saved in one scope.
         auto* bin = m.item<covrexBranchBin>(b, 1);
         bin->kindBits = 4;
         bin->value = 2;
         bin->src.extra = 5;
         bin->src.fileTableId = 0;
         // The second branch sets only the arm count and leaves hasElse and branchKind as creation
         // made them.
         auto* plain = static_cast<covrexBranchScope*>(m.scope(m.top, "case#2", COVREX_BRANCH));
         plain->branchCount = 1;
         m.cover(plain, "c0", COVREX_BRANCHBIN, 7, 1);
     },
     0xad8d1bf6, 0x807312ff, true},
    {"expression_and_condition",
     [](Maker& m) {
         auto* e = static_cast<covrexExprScope*>(m.scope(m.top, "expr#1", COVREX_EXPR));
         e->fileValue = 5;
         // FEC and UDP are created with the same type as their parent, so only the name tells them
         // apart. The cast of the UDP scope relies on the library building a table record for that
         // name.
         covrexScope* fec = m.scope(e, "FEC", COVREX_EXPR);
         m.cover(fec, "a_0", COVREX_EXPRBIN, 2);
         m.cover(fec, "a_1", COVREX_EXPRBIN, 0, 0x40);
         auto* udp = static_cast<covrexExprTableScope*>(m.scope(e, "UDP", COVREX_EXPR));
         udp->fileValue = 3;
         char* headers[] = {m.text("a b"), m.text("c")};
         // The array of pointers has to outlive this function, so it is allocated through the
         // database and the local one is copied into it. Only the pointers are copied, as the
         // texts already came from the database. headerCount must match the array.
         udp->headers = static_cast<char**>(covrexi_alloc(m.db, sizeof headers));
         std::memcpy(udp->headers, headers, sizeof headers);
         udp->headerCount = 2;
         m.cover(udp, "00", COVREX_EXPRBIN, 1);
         // A condition uses the same nesting with its own scope and bin types. Its table is left
         // without headers.
         covrexScope* c = m.scope(m.top, "cond#1", COVREX_COND);
         covrexScope* cudp = m.scope(c, "UDP", COVREX_COND);
         m.cover(cudp, "1-", COVREX_CONDBIN, 6);
     },
     0xb750d81b, 0xd9219d34, true},
    {"fsm",
     [](Maker& m) {
         auto* f = static_cast<covrexFsmScope*>(m.scope(m.top, "fsm", COVREX_FSM));
         f->fileTexts[0] = m.text("state_q");
         f->fileTexts[1] = m.text("onehot");
         covrexScope* states = m.scope(f, "states", COVREX_FSM_STATES);
         m.cover(states, "IDLE", COVREX_FSMBIN, 4);
         m.cover(states, "BUSY", COVREX_FSMBIN, 0, 0x40);
         // The text of a state is separate from its name and is set on the record. The transition
         // below is left without one.
         m.item<covrexFsmBin>(states, 0)->text = m.text("0");
         m.item<covrexFsmBin>(states, 1)->text = m.text("1");
         covrexScope* trans = m.scope(f, "trans", COVREX_FSM_TRANS);
         m.cover(trans, "IDLE->BUSY", COVREX_FSMBIN, 3, COVREX_FLAG_FSM_TRANSITION);
         // This machine has neither texts nor child scopes, so the empty form is saved too.
         m.scope(m.top, "fsm_plain", COVREX_FSM);
     },
     0xa17dfdd4, 0x0133f354, true},
    {"covergroup",
     [](Maker& m) {
         auto* g = static_cast<covrexCovergroupScope*>(m.scope(m.top, "cg", COVREX_COVERGROUP));
         // The negative value checks that the sign survives both forms.
         g->fileValues[0] = 4;
         g->fileValues[1] = -2;
         g->fileValues[2] = 9;
         g->fileText = m.text("group text");
         auto* ci = static_cast<covrexCoverinstanceScope*>(m.scope(g, "ci", COVREX_COVERINSTANCE));
         // Eight different values, 10 to 17, so that a shifted or dropped field shows.
         for (int i = 0; i < 8; ++i)
             ci->fileValues[i] = 10 + i;
         ci->fileText = m.text("instance text");
         auto* cp = static_cast<covrexCoverpointScope*>(m.scope(g, "cp", COVREX_COVERPOINT));
         // All four options differ from the defaults, which the next case uses: 100, 1 and 64,
         // with the last one not equal to 1.
         cp->options[0] = 50;
         cp->options[1] = 3;
         cp->options[2] = 32;
         cp->options[3] = 1;
         cp->fileText = m.text("point text");
         // The second texts cover different relations to the name: "0" and "7" repeat the index in
         // brackets, "two" does not, "skip" repeats the whole name and "x" has nothing in common
         // with it. The first two bins also share a line.
         m.cvg(cp, "a[0]", COVREX_CVGBIN, 2, 1, 11, "0");
         m.cvg(cp, "a[1]", COVREX_CVGBIN, 0, 4, 11, "two");
         m.cvg(cp, "b[7]", COVREX_CVGBIN, 9, 1, 12, "7");
         m.cvg(cp, "skip", COVREX_IGNOREBIN, 1, 1, 9, "skip");
         m.cvg(cp, "bad", COVREX_ILLEGALBIN, 0, 1, 9, "x");
         // Index 1 is a[1], the bin whose goal and second text are already unusual; the other bins
         // keep the file values they were created with.
         auto* bin = m.item<covrexCvgBin>(cp, 1);
         bin->fileValues[0] = 6;
         bin->fileValues[1] = -1;
         bin->fileValues[2] = 2;
         // The coverpoint is crossed with itself, which gives two crossed names without a second
         // coverpoint. The casts are needed because the call takes an array of char*.
         char* names[] = {const_cast<char*>("cp"), const_cast<char*>("cp")};
         auto* cr =
             static_cast<covrexCrossScope*>(covrex_CreateCrossByName(m.db, g, "cr", nullptr, 2, 2, 2, names));
         ASSERT_NE(cr, nullptr);
         cr->fileValue = 3;
         cr->options[0] = 2;
         cr->options[1] = 5;
         cr->options[2] = 7;
         cr->fileText = m.text("cross text");
         m.cvg(cr, "<a[0],b[7]>", COVREX_CVGBIN, 1, 1, 9, "c");
         auto* tr = static_cast<covrexTransitionScope*>(
             covrex_CreateTransitionByName(m.db, g, "tr", nullptr, 2, 2, "cp"));
         ASSERT_NE(tr, nullptr);
         tr->fileValue1 = 4;
         tr->fileValue2 = 6;
         tr->fileText2 = m.text("to");
         m.cvg(tr, "0=>1", COVREX_CVGBIN, 2, 1, 9, "t");
     },
     0x3b4310f1, 0xbf1878bd, true},
    // At their defaults the fields are left out of the token form. The core fills in the
    // texts a read leaves unset ("NULL", "-"), so a second save is not the first.
    {"covergroup_defaults",
     [](Maker& m) {
         covrexScope* g = m.scope(m.top, "cg", COVREX_COVERGROUP);
         auto* cp = static_cast<covrexCoverpointScope*>(m.scope(g, "cp", COVREX_COVERPOINT));
         cp->options[0] = 100;
         cp->options[1] = 1;
         cp->options[2] = 64;
         cp->options[3] = 2;  // a setting only 1 turns on
         // The text is removed on purpose: reading fills it in again, which is one reason why this
         // case is not marked stable.
         cp->fileText = nullptr;
         m.cover(cp, "only", COVREX_CVGBIN, 1);
         char* names[] = {const_cast<char*>("cp")};
         ASSERT_NE(covrex_CreateCrossByName(m.db, g, "cr", nullptr, 1, 2, 1, names), nullptr);
     },
     0x97f0d5d1, 0x36e5c608, false},
    {"assertion",
     [](Maker& m) {
         auto* a = static_cast<covrexAssertScope*>(m.scope(m.top, "a_req", COVREX_ASSERT));
         a->fileValue1 = 5;
         a->fileValue2 = 3;
         a->fileValue3 = 7;
         // The seven bins share one name, so they can be told apart only by type and by their
         // counts, 0 to 6.
         int n = 0;
         for (uint64_t type : {COVREX_ASSERTBIN, COVREX_PASSBIN, COVREX_VACUOUSBIN, COVREX_DISABLEDBIN,
                               COVREX_ATTEMPTBIN, COVREX_ACTIVEBIN, COVREX_PEAKACTIVEBIN})
             m.cover(a, "bin", type, n++);
         // Zero in the first two values and another third value give a second shape of the
         // assertion's own fields.
         auto* plain = static_cast<covrexAssertScope*>(m.scope(m.top, "a_ack", COVREX_ASSERT));
         plain->fileValue1 = 0;
         plain->fileValue2 = 0;
         plain->fileValue3 = 2;
         m.cover(plain, "bin", COVREX_ASSERTBIN, 1);
     },
     0xedfd2b8c, 0x5d9e6a09, true},
    {"cover_directive",
     [](Maker& m) {
         covrexScope* c = m.scope(m.top, "c_req", COVREX_COVER);
         m.cover(c, "cov", COVREX_COVERBIN, 3, 0, 2);
         // The two directives have a limit that differs from the goal (9 against 2) and one that
         // equals it (1 and 1).
         auto* bin = m.item<covrexCoverBin>(c, 0);
         bin->limit = 9;
         covrexScope* d = m.scope(m.top, "c_ack", COVREX_COVER);
         m.cover(d, "cov", COVREX_COVERBIN, 1);
         m.item<covrexCoverBin>(d, 0)->limit = 1;
     },
     0x3ab05229, 0x6c8c4ac7, true},
    {"generic_items",
     [](Maker& m) {
         covrexScope* g = m.scope(m.top, "gen", COVREX_GENERIC);
         m.cover(g, "user", COVREX_USERBIN, 12, 0, 3);
         m.cover(g, "zin", COVREX_ZINBIN, 0);
         // Only the first item gets its own weight, limit and second source value; the other keeps
         // the settings from cover.
         auto* u = m.item<covrexGenericItem>(g, 0);
         u->weight = 2;
         u->limit = 40;
         u->src.extra = 6;
     },
     0x279d534a, 0xcbf23be1, true},
    {"statements",
     [](Maker& m) {
         m.cover(m.top, "s1", COVREX_STMTBIN, 5, 0, 1, 10);
         m.cover(m.top, "s2", COVREX_STMTBIN, 0, 0x20, 1, 11);
         m.cover(m.top, "s3", COVREX_STMTBIN, 3000, 1, 1, 12);
         // Statement bins are kept sorted by position. The lines rise from 10 to 12, so index 1 is
         // really "s2"; with other lines the index could mean another bin.
         auto* s = m.item<covrexStmtBin>(m.top, 1);
         s->stmtNumber = 2;
         s->src.extra = 4;
     },
     0xf3f6982e, 0xa585dee7, true},
    {"toggles",
     [](Maker& m) {
         // Kinds 0, 1 and 8 take bins with free names: words, whole numbers including a negative
         // one, and a real number.
         covrexScope* t0 = covrex_CreateToggle(m.db, m.top, "state", nullptr, 0, 0, 0);
         m.cover(t0, "IDLE", COVREX_TOGGLEBIN, 3);
         m.cover(t0, "RUN", COVREX_TOGGLEBIN, 0, 0x40);
         covrexScope* t1 = covrex_CreateToggle(m.db, m.top, "count", nullptr, 0, 1, 0);
         m.cover(t1, "7", COVREX_TOGGLEBIN, 2);
         m.cover(t1, "-3", COVREX_TOGGLEBIN, 1);
         covrexScope* t8 = covrex_CreateToggle(m.db, m.top, "volts", nullptr, 0, 8, 0);
         m.cover(t8, "1.5", COVREX_TOGGLEBIN, 4);
         // Kinds 4 to 7 have fixed bins and are made by the shared test helper, with counts 3 and
         // 1.
         for (int kind = 4; kind <= 7; ++kind) {
             std::string name = "fixed" + std::to_string(kind);
             CovrexTestToggle t{name.c_str(), kind, 3, 1};
             ASSERT_NE(covrexAddTestToggle(m.db, m.top, t), nullptr);
         }
         int32_t range[2] = {3, 0};
         covrexScope* vec = covrex_CreateGroupScope(m.db, m.top, 8196, "vec", 0, 1, range);
         ASSERT_NE(vec, nullptr);
         // The elements are created from 3 down to 0, the direction of the range. Only element 1
         // has counts; the others are zero.
         for (int i = 3; i >= 0; --i) {
             CovrexTestToggle t{nullptr, 4, i == 1 ? 1 : 0, i == 1 ? 1 : 0};
             std::string name = std::to_string(i);
             // The struct only borrows the name, so the string must stay alive until the toggle
             // has been created.
             t.name = name.c_str();
             ASSERT_NE(covrexAddTestToggle(m.db, vec, t), nullptr);
         }
     },
     0x4f3d45ec, 0x31b341fe, true},
    // Every item kind once more with an attribute (the token form's side bit of the kind),
    // flag words of each short form, fields away from their defaults and a vector count.
    {"items_with_attributes",
     [](Maker& m) {
         // Puts the integer attribute "k" on one item. The values run from 1 to 8 over the case,
         // so an attribute that is read back on the wrong item shows in the dump.
         auto attr = [&](covrexScope* s, int index, int32_t v) {
             covrexAttrValueT a{};
             a.type = COVREX_ATTR_INT;
             a.u.ivalue = v;
             ASSERT_EQ(covrex_AttrAdd(m.db, s, index, "k", &a), 0);
         };
         m.cover(m.top, "s1", COVREX_STMTBIN, 2, 0x100, 1, 10);
         m.cover(m.top, "s2", COVREX_STMTBIN, 1, 0, 1, 11);
         // Replaces the whole flag word, which removes the 32-bit flag that cover added. The same
         // is done below for one branch bin, one expression row and one FSM state.
         m.item<covrexStmtBin>(m.top, 1)->flags = 2;
         m.item<covrexStmtBin>(m.top, 1)->stmtNumber = 1;
         m.item<covrexStmtBin>(m.top, 1)->src.extra = 1;
         attr(m.top, 0, 1);
         auto* b = static_cast<covrexBranchScope*>(m.scope(m.top, "if#1", COVREX_BRANCH));
         b->branchCount = 2;
         m.cover(b, "t", COVREX_BRANCHBIN, 9, 0x80);
         m.cover(b, "f", COVREX_BRANCHBIN, 1);
         m.item<covrexBranchBin>(b, 1)->flags = 2;
         m.item<covrexBranchBin>(b, 1)->value = 1;
         m.item<covrexBranchBin>(b, 0)->kindBits = 0x110;
         attr(b, 1, 2);
         covrexScope* e = m.scope(m.top, "expr#1", COVREX_EXPR);
         covrexScope* fec = m.scope(e, "FEC", COVREX_EXPR);
         m.cover(fec, "a_0", COVREX_EXPRBIN, 3, 0x2);
         m.cover(fec, "a_1", COVREX_EXPRBIN, 1);
         m.item<covrexExprRow>(fec, 1)->flags = 3;
         attr(fec, 0, 3);
         auto* f = static_cast<covrexFsmScope*>(m.scope(m.top, "fsm", COVREX_FSM));
         f->fileTexts[0] = m.text("q");
         covrexScope* states = m.scope(f, "states", COVREX_FSM_STATES);
         m.cover(states, "A", COVREX_FSMBIN, 2, 0x100);
         m.item<covrexFsmBin>(states, 0)->flags = 3;
         attr(states, 0, 4);
         covrexScope* trans = m.scope(f, "trans", COVREX_FSM_TRANS);
         m.cover(trans, "A->A", COVREX_FSMBIN, 5, COVREX_FLAG_FSM_TRANSITION | 0x80);
         // Here the transition has a text of its own, unlike the one in the "fsm" case.
         m.item<covrexFsmBin>(trans, 0)->text = m.text("a to a");
         attr(trans, 0, 5);
         covrexScope* c = m.scope(m.top, "c_req", COVREX_COVER);
         m.cover(c, "cov", COVREX_COVERBIN, 0, 0x80, 1);
         m.item<covrexCoverBin>(c, 0)->limit = 1;
         attr(c, 0, 6);
         auto* a = static_cast<covrexAssertScope*>(m.scope(m.top, "a_req", COVREX_ASSERT));
         a->fileValue3 = 2;
         m.cover(a, "bin", COVREX_ASSERTBIN, 4, COVREX_FLAG_HAS_LIMIT);
         m.cover(a, "bin", COVREX_PASSBIN, 2);
         m.item<covrexAssertBin>(a, 0)->limit = 8;  // kept with the has-limit flag only
         attr(a, 1, 7);
         covrexScope* g = m.scope(m.top, "gen", COVREX_GENERIC);
         // The vector item bypasses cover, which would store an integer and add the 32-bit flag.
         covrexCoverDataT d{};
         d.type = COVREX_USERBIN;
         d.flags = COVREX_FLAG_IS_VECTOR;
         // Ten bits need two bytes, and 0x03 sets exactly the two bits of the second byte that
         // count, bits 8 and 9.
         uint8_t bits[2] = {0xa5, 0x03};
         d.data.bytevector = bits;
         d.bitlen = 10;
         d.goal = 2;
         d.weight = 3;
         d.limit = 4;
         covrexSourceInfoT src{};
         src.line = 21;
         src.token = 1;
         ASSERT_GE(covrex_CreateNextCover(m.db, g, "vec", &d, &src), 0);
         attr(g, 0, 8);
     },
     0xd70139df, 0x01cc6065, true},
};

TEST_P(CovrexKindFields, BothFormsKeepTheFieldsAndTheirBytes)
{
    // The order is build, save in both forms, compare checksums, read both files and compare
    // dumps. A checksum failure does not stop the test, so it also shows whether the fields still
    // survive although the bytes changed.
    const KindCase& c = GetParam();
    Maker m{db, top};
    c.build(m);
    std::string text = file("k.txt"), token = file("k.tok");
    ASSERT_EQ(covrexi_text_save(db, text.c_str()), 0);
    ASSERT_EQ(covrexi_token_save(db, token.c_str()), 0);
    // Only segment 2, the scope tree, is compared, so differences in the other parts of the files
    // do not matter here.
    std::string textBytes = covrexSegmentTwo(text), tokenBytes = covrexSegmentTwo(token);
    ASSERT_FALSE(textBytes.empty());
    ASSERT_FALSE(tokenBytes.empty());
    // On a mismatch the new checksum and the bytes themselves are printed, so the change can be
    // read from the log.
    EXPECT_EQ(crcOf(textBytes), c.textCrc) << std::hex << crcOf(textBytes) << "\n" << textBytes;
    EXPECT_EQ(crcOf(tokenBytes), c.tokenCrc) << std::hex << crcOf(tokenBytes) << "\n" << hexOf(tokenBytes);

    covrexT a = reopen(text), b = reopen(token);
    ASSERT_TRUE(a && b);
    // Both readings are compared with a dump of the database they were saved from, which proves
    // more than that they agree with each other.
    std::string before = covrexDumpDatabase(db);
    EXPECT_EQ(covrexDumpDatabase(a), before);
    EXPECT_EQ(covrexDumpDatabase(b), before);
    // What was read is what was written: saving it again gives the same bytes.
    if (!c.stable)
        return;
    // Each form is saved again from the database that was read from that same form.
    std::string text2 = file("k2.txt"), token2 = file("k2.tok");
    ASSERT_EQ(covrexi_text_save(a, text2.c_str()), 0);
    ASSERT_EQ(covrexi_token_save(b, token2.c_str()), 0);
    EXPECT_EQ(covrexSegmentTwo(text2), textBytes);
    // Comparing hex text keeps a failure message readable for binary data.
    EXPECT_EQ(hexOf(covrexSegmentTwo(token2)), hexOf(tokenBytes));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CovrexKindFields, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<KindCase>& i) {
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name and requires each to be unique.
                             return std::string(i.param.name);
                         });

std::string packed(const std::string& bytes)
{
    // compressBound gives the worst-case size, and compress then replaces it with the real one, to
    // which the buffer is cut. An empty result can only mean failure, because even empty input
    // packs to a few bytes.
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                 bytes.size()) != Z_OK)
        return "";
    out.resize(size);
    return out;
}

/// Writes a text-form file of an older version: the tree (segment 2, packed) and one test.
/// Files up to 6050025 keep two segments behind one-number headers, later ones four
/// segments behind a table of their ends.
bool writeOlderTextFile(const std::string& path, const char* version, const std::string& seg2)
{
    const int32_t v = std::atoi(version);
    // Some rules depend on the last four digits alone and others on the whole number. 6050007 has
    // minor 7 and gets the shortest lines; 6040010 is the lower version but has minor 10, so its
    // first line already has five numbers, while its category lines still have five instead of
    // six.
    const int minor = v % 10000;
    std::string seg3 = minor > 7 ? "0 0 0 0 0\n" : "0 0 0 0\n";
    // The number of category lines has to match what the reader expects for this version, so it is
    // taken from the library.
    const int categories = covrexi_last_category(v) + 1;
    for (int i = 0; i < categories; ++i)
        seg3 += minor > 10 ? "0 0 0.000000 0.000000 100.000000 1\n" : "0 0 0.000000 0.000000 100.000000\n";
    if (minor > 16)
        seg3 += "0 0 0\n";  // no value matrix
    // One test; later versions end its comment with a NUL.
    seg3 += "0 1\nt1\n/run/t1.cdb\n\n\n1.000000 2.000000 1 0\nns\n1\nrun\n\n7\n-x\ncomment\n";
    // The length is given explicitly because appending the literal "\0" would add nothing.
    if (v > 6050028)
        seg3 += std::string(1, '\0');
    seg3 += "me\n-30\n";
    if (v > 6050030)
        seg3 += "0\n";  // no names
    std::string tree = packed(seg2);
    if (tree.empty())
        return false;
    std::string bytes = std::string("\n\nORVANE_COVREX_FILE\n") + version + "\n";
    char line[96];
    if (v <= 6050025) {
        bytes += "old layout\n";
        // This header line is 34 bytes long: 23 for the label and its space, 10 digits and the
        // newline. The end is an absolute offset: the bytes so far, this header and the packed
        // tree. The newline after the tree is not counted, and the next header starts behind it.
        std::snprintf(line, sizeof line, "UFILE_SEGMENT_ENDS_AT: %010zu\n", bytes.size() + 34 + tree.size());
        bytes += line + tree + "\n";
        std::snprintf(line, sizeof line, "UFILE_SEGMENT_ENDS_AT: %010zu\n", bytes.size() + 34 + seg3.size());
        bytes += line + seg3;
    } else {
        // In this layout the tests are packed as well, whereas the branch above writes them as
        // plain text.
        std::string tests = packed(seg3);
        // One header line is 49 bytes: 23 for the label, 10 + 1 + 10 + 1 for the offsets, 3 for
        // two single digits and their space, and the newline. An id or flag of two digits would
        // shift each offset computed from this.
        const size_t headers = bytes.size(), lineSize = 49;
        const size_t treeAt = headers + 4 * lineSize, testsAt = treeAt + tree.size();
        auto header = [&](size_t start, size_t end, int id, int flag) {
            std::snprintf(line, sizeof line, "UFILE_SEGMENT_ENDS_AT: %010zu %010zu %d %d\n", start, end, id,
                          flag);
            bytes += line;
        };
        // Segment 1 is the rest of the header table: it starts after this first line and ends
        // where the tree begins, 3 * 49 = 147 bytes.
        header(headers + lineSize, treeAt, 1, 0);
        // The last number is 1 for the two packed segments and 0 for the others.
        header(treeAt, testsAt, 2, 1);
        header(testsAt, testsAt + tests.size(), 3, 1);
        // The fourth segment is absent, written as start and end 0.
        header(0, 0, 4, 0);
        bytes += tree + tests;
    }
    // Binary mode keeps the newlines at one byte, on which the offsets depend.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition, so the file is closed even after a short write, and its
    // own failure counts too.
    return std::fclose(f) == 0 && written;
}

using CovrexOlderKindFields = CovrexKindFields;

// A file of version 6050007 holds fewer of the fields: a branch line without the arm count,
// an assertion line of one or two values, a design unit without its text, a cross without
// its expression line.
TEST_F(CovrexOlderKindFields, OlderTextFilesAreReadByTheRulesOfTheirVersion)
{
    // The seven numbers that each scope in this tree has after its type. Name and source line
    // follow, then the lines of the scope's own kind.
    const std::string head = "0 0 1 0 0 1 1\n";
    // The tree is read strictly in sequence: -2 and a type open a scope, -3 and a type start an
    // item, -8 closes the innermost open scope and -9 ends the tree. A line too many or too few
    // for the version puts everything after it out of step, so each -8 must match an opened scope.
    std::string seg2 =
        "-7\n/\n0 0\n"
        "0\n16777216\n" +
        head +
        "work.top\n0 0\n-8\n"
        "-2\n16\n" +
        head +
        "top\n0 0\nwork.top\n"
        "-2\n2\n" +
        head +
        "br\n0 0\n1 1 5\n"
        "-3\n64\n0 0 2 0 1 1 5 1\n-8\n"
        "-2\n131072\n" +
        head +
        "a1\n0 0\n4 2\n-8\n"
        "-2\n131072\n" +
        head +
        "a2\n0 0\n6\n-8\n"
        "-2\n4096\n" +
        head +
        "cg\n0 0\n1 2 3\ngroup\n"
        "-2\n16384\n" +
        head +
        "cp\n0 0\n1 50 2 32 1 0\npoint\n-8\n"
        "-2\n32768\n" +
        head +
        "cr\n0 0\n1 3 2 5 7 1\ncross\ncp\n-8\n"
        "-8\n"
        "-2\n4194304\n" +
        head +
        "fsm\n0 0\nstate_q\n-\n0\n-8\n"
        "-2\n4\n" +
        head +
        "ex\n0 0\n-8\n"
        "-8\n-9\n";
    std::string path = file("older.cdb");
    ASSERT_TRUE(writeOlderTextFile(path, "6050007", seg2));
    covrexT old = reopen(path);
    ASSERT_NE(old, nullptr);
    auto at = [&](const char* p) { return static_cast<covrexScope*>(covrex_MatchScopeByPath(old, p)); };
    // All scopes are checked before any cast below uses them, and a failure prints the tree as it
    // was read.
    ASSERT_TRUE(at("/top") && at("/top/br") && at("/top/a1") && at("/top/a2") && at("/top/cg/cp") &&
                at("/top/cg/cr") && at("/top/fsm") && at("/top/ex"))
        << covrexDumpDatabase(old);
    auto* br = static_cast<covrexBranchScope*>(at("/top/br"));
    // From the line "1 1 5" come hasElse and branchKind. The 5 is not the arm count, which is
    // missing in this version and stays 0.
    EXPECT_EQ(br->hasElse, 1);
    EXPECT_EQ(br->branchKind, 1);
    EXPECT_EQ(br->branchCount, 0);
    auto* a1 = static_cast<covrexAssertScope*>(at("/top/a1"));
    auto* a2 = static_cast<covrexAssertScope*>(at("/top/a2"));
    // "4 2" fills two values and "6" only one; what the line does not hold is 0.
    EXPECT_EQ(a1->fileValue1, 4);
    EXPECT_EQ(a1->fileValue2, 2);
    EXPECT_EQ(a1->fileValue3, 0);
    EXPECT_EQ(a2->fileValue1, 6);
    EXPECT_EQ(a2->fileValue2, 0);
    auto* cg = static_cast<covrexCovergroupScope*>(at("/top/cg"));
    EXPECT_EQ(cg->fileValues[0], 1);
    EXPECT_EQ(cg->fileValues[1], 2);
    EXPECT_EQ(cg->fileValues[2], 3);
    EXPECT_STREQ(cg->fileText, "group");
    auto* cp = static_cast<covrexCoverpointScope*>(at("/top/cg/cp"));
    // The line is "1 50 2 32 1 0": the options are its second to fifth numbers.
    EXPECT_EQ(cp->options[0], 50);
    EXPECT_EQ(cp->options[1], 2);
    EXPECT_EQ(cp->options[2], 32);
    EXPECT_EQ(cp->options[3], 1);
    EXPECT_STREQ(cp->fileText, "point");
    auto* cr = static_cast<covrexCrossScope*>(at("/top/cg/cr"));
    // In "1 3 2 5 7 1" the second number is the file value and the next three are the options, so
    // options[2] is 7. One crossed name, cp, follows the text.
    EXPECT_EQ(cr->fileValue, 3);
    EXPECT_EQ(cr->options[2], 7);
    ASSERT_EQ(cr->crossedCount, 1);
    EXPECT_STREQ(cr->fileText, "cross");
    auto* fsm = static_cast<covrexFsmScope*>(at("/top/fsm"));
    EXPECT_STREQ(fsm->fileTexts[0], "state_q");
    // A single "-" in the file stands for no text and is read as null.
    EXPECT_EQ(fsm->fileTexts[1], nullptr);
    // The file has no line for this value, so 1 is the default.
    EXPECT_EQ(static_cast<covrexExprScope*>(at("/top/ex"))->fileValue, 1);
    // The instance names its design unit only by the text "work.top", which has to be resolved to
    // the unit read before it.
    EXPECT_EQ(static_cast<covrexInstanceScope*>(at("/top"))->du, old->firstDu);
}

// Files before 6040020 keep a covergroup line of two values and the table fields with every
// expression scope; from minor 10 a design unit has its text.
TEST_F(CovrexOlderKindFields, FilesBefore6040020KeepFewerCovergroupValues)
{
    const std::string head = "0 0 1 0 0 1 1\n";
    // The design unit has a text line here although 6050007, the higher version, has none: this
    // rule follows the minor number, 10 against 7.
    std::string seg2 =
        "-7\n/\n0 0\n"
        "0\n16777216\n" +
        head +
        "work.top\n0 0\nunit text\n-8\n"
        "-2\n16\n" +
        head +
        "top\n0 0\nwork.top\n"
        "-2\n4096\n" +
        head +
        "cg\n0 0\n7 8\ngroup\n-8\n"
        "-2\n4\n" +
        head +
        "ex\n0 0\n0 4 1\nheader\n-8\n"
        "-8\n-9\n";
    std::string path = file("older.cdb");
    ASSERT_TRUE(writeOlderTextFile(path, "6040010", seg2));
    covrexT old = reopen(path);
    ASSERT_NE(old, nullptr);
    auto* cg = static_cast<covrexCovergroupScope*>(covrex_MatchScopeByPath(old, "/top/cg"));
    ASSERT_NE(cg, nullptr) << covrexDumpDatabase(old);
    EXPECT_EQ(cg->fileValues[0], 7);
    EXPECT_EQ(cg->fileValues[1], 8);
    // The file line is "7 8", so the third value is the default 1.
    EXPECT_EQ(cg->fileValues[2], 1);
    EXPECT_STREQ(cg->fileText, "group");
    // The plain expression "ex" has the table lines "0 4 1" and "header" in this version. Finding
    // it, with the tree loaded, shows that the reader consumed them.
    ASSERT_NE(covrex_MatchScopeByPath(old, "/top/ex"), nullptr);
    ASSERT_NE(old->firstDu, nullptr);
    EXPECT_STREQ(static_cast<covrexDuScope*>(old->firstDu)->text, "unit text");
}

/// One line of an item's fields as the core keeps them.
std::string itemFields(covrexT d, covrexScope* s, int index)
{
    uint64_t type = 0;
    // The type found here decides which record the pointer is cast to below, so each branch has to
    // pair a type with its own struct.
    void* item = covrexi_find_cover_item(d, s, index, &type);
    if (!item)
        return "none";
    char out[256];
    auto src = [](const covrexItemSrc& x) {
        return std::to_string(x.fileTableId) + "/" + std::to_string(x.fileIndex) + ":" +
               std::to_string(x.line) + "." + std::to_string(x.token) + "+" + std::to_string(x.extra);
    };
    // Passing a null pointer to %s is undefined, so missing names and texts are replaced first.
    auto name = [](const char* n) { return n ? n : "(null)"; };
    if (type == COVREX_STMTBIN) {
        auto* b = static_cast<covrexStmtBin*>(item);
        std::snprintf(out, sizeof out, "stmt %s n%d f%x c%d", src(b->src).c_str(), b->stmtNumber, b->flags,
                      b->count);
    } else if (type == COVREX_BRANCHBIN) {
        auto* b = static_cast<covrexBranchBin*>(item);
        std::snprintf(out, sizeof out, "branch %s k%d v%d f%x c%d", src(b->src).c_str(), b->kindBits,
                      b->value, b->flags, b->count);
    } else if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN) {
        auto* b = static_cast<covrexExprRow*>(item);
        std::snprintf(out, sizeof out, "row %s f%x c%d", name(b->name), b->flags, b->count);
    } else if (type == COVREX_FSMBIN) {
        auto* b = static_cast<covrexFsmBin*>(item);
        std::snprintf(out, sizeof out, "fsm %s %s t%d '%s' f%x c%d", name(b->name), src(b->src).c_str(),
                      b->transition, name(b->text), b->flags, b->count);
    } else if (type == COVREX_COVERBIN) {
        auto* b = static_cast<covrexCoverBin*>(item);
        std::snprintf(out, sizeof out, "cover g%d l%d f%x c%d", b->goal, b->limit, b->flags, b->count);
    } else if (type == COVREX_USERBIN || type == COVREX_ZINBIN) {
        auto* b = static_cast<covrexGenericItem*>(item);
        std::snprintf(out, sizeof out, "user %s %s g%d w%d l%d f%x c%d", name(b->name), src(b->src).c_str(),
                      b->goal, b->weight, b->limit, b->flags, b->count);
    } else if (type & (COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN)) {
        // This kind is tested with a mask, because a covergroup bin can have several type bits,
        // such as plain and default together.
        auto* b = static_cast<covrexCvgBin*>(item);
        std::snprintf(out, sizeof out, "cvg %s '%s' %s g%d f%x c%d v%d,%d,%d", name(b->name), name(b->text2),
                      src(b->src).c_str(), b->goal, b->flags, b->count, b->fileValues[0], b->fileValues[1],
                      b->fileValues[2]);
    } else {
        // Whatever is left is taken as an assertion bin, so toggle bins must not be passed to this
        // function.
        auto* b = static_cast<covrexAssertBin*>(item);
        std::snprintf(out, sizeof out, "assert %llx f%x c%d l%d", static_cast<unsigned long long>(type),
                      b->flags, b->count, b->limit);
    }
    return out;
}

/// An older text file's lines that vary with its version, for the items test.
struct OlderItems {
    // Written into the file as text and also turned into a number to choose the file layout.
    const char* version;
    bool newerScopes;      ///< vector lines, a further scope head value, unit text, branch arm count
    bool extraLine;        ///< statement, branch and user items hold their second source value
    bool fsmSource;        ///< FSM bins hold their source line
    const char* cvgLines;  ///< a covergroup bin's numbers and file values
    const char* expected;  ///< the items read, one line each
};

// Items of every kind in older text files: before 6060032 no second source value, before
// 6060034 no FSM source line, before minor 8 the flag words of the old forms (and the old
// flag layout of every file before 10020046); covergroup bins hold no goal before 6060036
// and three file values between 6040027 and 6050030.
const OlderItems OLDER_ITEMS[] = {
    {"6050007", false, false, false, "0 0 1 12 4\n5 6 7\n",
     "/top#0 stmt 0/0:10.2+0 n4 fa2 c7\n"
     "/top#1 stmt 0/0:11.1+0 n1 f2 c1\n"
     "/top/br#0 branch 0/0:12.2+0 k16 v3 f7 c9\n"
     "/top/ex/UDP#0 row 0- f3 c6\n"
     "/top/fsm/states#0 fsm IDLE 0/-1:0.0+0 t0 'S0' f22 c4\n"
     "/top/fsm/trans#0 fsm IDLE->IDLE 0/-1:0.0+0 t0 '(null)' fa2 c2\n"
     "/top/c_req#0 cover g2 l5 f3 c3\n"
     "/top/a_req#0 assert 4 f502 c2 l-1\n"
     "/top/a_req#1 assert 400 f502 c1 l4\n"
     "/top/gen#0 user u 0/0:15.2+0 g2 w3 l4 f1 c8\n"
     "/top/cg/cp#0 cvg a[0] 'zero' 0/1:12.0+0 g1 f2 c4 v5,6,0\n"},
    {"6060033", true, true, false, "3 0 1 12 4\n5 6\n",
     "/top#0 stmt 0/0:10.2+3 n4 f5 c7\n"
     "/top#1 stmt 0/0:11.1+3 n1 f0 c1\n"
     "/top/br#0 branch 0/0:12.2+3 k16 v3 f5 c9\n"
     "/top/ex/UDP#0 row 0- f1 c6\n"
     "/top/fsm/states#0 fsm IDLE 0/-1:0.0+0 t0 'S0' f1 c4\n"
     "/top/fsm/trans#0 fsm IDLE->IDLE 0/-1:0.0+0 t0 '(null)' f81 c2\n"
     "/top/c_req#0 cover g2 l5 f1 c3\n"
     "/top/a_req#0 assert 4 f5 c2 l0\n"
     "/top/a_req#1 assert 400 fa c1 l0\n"
     "/top/gen#0 user u 0/0:15.2+3 g2 w3 l4 f1 c8\n"
     "/top/cg/cp#0 cvg a[0] 'zero' 0/1:12.0+0 g1 f3 c4 v5,6,0\n"},
    {"6060035", true, true, true, "3 0 1 12 4\n5 6\n",
     "/top#0 stmt 0/0:10.2+3 n4 f5 c7\n"
     "/top#1 stmt 0/0:11.1+3 n1 f0 c1\n"
     "/top/br#0 branch 0/0:12.2+3 k16 v3 f5 c9\n"
     "/top/ex/UDP#0 row 0- f1 c6\n"
     "/top/fsm/states#0 fsm IDLE 0/0:13.1+0 t0 'S0' f1 c4\n"
     "/top/fsm/trans#0 fsm IDLE->IDLE 0/0:14.2+0 t0 '(null)' f81 c2\n"
     "/top/c_req#0 cover g2 l5 f1 c3\n"
     "/top/a_req#0 assert 4 f5 c2 l0\n"
     "/top/a_req#1 assert 400 fa c1 l0\n"
     "/top/gen#0 user u 0/0:15.2+3 g2 w3 l4 f1 c8\n"
     "/top/cg/cp#0 cvg a[0] 'zero' 0/1:12.0+0 g1 f3 c4 v5,6,0\n"},
};

// One tree is written three times, with lines added or left out as the table says. Item numbers
// outside the covergroup lines stay the same, so a difference in the expected text comes from the
// reader's rules for the version, not from the input.
TEST_F(CovrexOlderKindFields, OlderTextFilesKeepTheItemFieldsOfTheirVersion)
{
    for (const OlderItems& c : OLDER_ITEMS) {
        SCOPED_TRACE(c.version);
        const bool newer = c.newerScopes;
        // Newer files have one more line after the seven head numbers. cover adds a similar line
        // after the type of an item.
        const std::string head = std::string("0 0 1 0 0 1 1\n") + (newer ? "0\n" : "");
        const std::string extra = c.extraLine ? "3\n" : "";
        auto cover = [&](uint64_t type) {
            return "-3\n" + std::to_string(type) + "\n" + (newer ? "0\n" : "");
        };
        auto fsmSource = [&](const char* line) { return std::string(c.fsmSource ? line : ""); };
        std::string seg2 =
            std::string("-7\n/\n") + (newer ? "0\n" : "") + "0 0\n" + "0\n16777216\n" + head +
            "work.top\n0 0\n" + (newer ? "unit\n" : "") + "-8\n" + "-2\n16\n" + head +
            "top\n0 0\nwork.top\n" + cover(COVREX_STMTBIN) + "0 10 2 4 5 7 0\n" + extra +
            cover(COVREX_STMTBIN) + "0 11 1 1 0 1 0\n" + extra + "-2\n2\n" + head + "br\n0 0\n" +
            (newer ? "1 1 5 2\n" : "1 1 5\n") + cover(COVREX_BRANCHBIN) + "0 0 12 2 16 3 9 5\n" + extra +
            "-8\n" + "-2\n4\n" + head + "ex\n0 0\n" + "-2\n4\n" + head + "UDP\n0 0\n0 1 0\n" +
            cover(COVREX_EXPRBIN) + "6\n1\n0-\n" + "-8\n-8\n" + "-2\n4194304\n" + head +
            "fsm\n0 0\nq\n-\n0\n" + "-2\n536870912\n" + head + "states\n0 0\n" + cover(COVREX_FSMBIN) +
            fsmSource("0 0 13 1\n") + "0 4 1\nS0\nIDLE\n" + "-8\n" + "-2\n1073741824\n" + head +
            "trans\n0 0\n" + cover(COVREX_FSMBIN) + fsmSource("0 0 14 2\n") + "1 2 1\n-\nIDLE->IDLE\n" +
            "-8\n-8\n" + "-2\n65536\n" + head + "c_req\n0 0\n" + cover(COVREX_COVERBIN) + "2 5 3 1\n" +
            "-8\n" + "-2\n131072\n" + head + "a_req\n0 0\n0 0 2\n" + cover(COVREX_ASSERTBIN) + "5 2 -1\n" +
            cover(COVREX_PASSBIN) + "10 1 4\n" + "-8\n" + "-2\n1024\n" + head + "gen\n0 0\n" +
            cover(COVREX_USERBIN) + "0\n0 15 2 0 3 4 2 1\n" + extra + "u\n8\n" + "-8\n" + "-2\n4096\n" +
            head + "cg\n0 0\n1 2 3\ngroup\n" + "-2\n16384\n" + head + "cp\n0 0\n1 50 2 32 1 0\npoint\n" +
            cover(COVREX_CVGBIN) + "a[0]\nzero\n" + c.cvgLines + "-8\n-8\n" + "-8\n-9\n";
        std::string path = file("older.cdb");
        ASSERT_TRUE(writeOlderTextFile(path, c.version, seg2));
        covrexT old = reopen(path);
        ASSERT_NE(old, nullptr);
        std::string got;
        // The order of the paths is that of the expected text.
        for (const char* p : {"/top", "/top/br", "/top/ex/UDP", "/top/fsm/states", "/top/fsm/trans",
                              "/top/c_req", "/top/a_req", "/top/gen", "/top/cg/cp"}) {
            auto* s = static_cast<covrexScope*>(covrex_MatchScopeByPath(old, p));
            ASSERT_NE(s, nullptr) << p << "\n" << covrexDumpDatabase(old);
            for (int i = 0; i < covrexi_scope_item_count(old, s); ++i)
                got += std::string(p) + "#" + std::to_string(i) + " " + itemFields(old, s, i) + "\n";
        }
        // All items are compared as one text, so a missing or additional item fails as well. For
        // 6050007 the covergroup bin has the file values "5 6 7" but is expected as 5,6,0: the
        // third is read past and not kept. Its goal of 1 is a default, since none of these
        // versions stores one.
        EXPECT_EQ(got, c.expected);
        // The next version is written to the same path.
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace covtest
