// The sample database and the canonical dump.
#include "covrex_dump_support.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_annot.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token_side.h"

namespace {

// Builds a fixed coverage database through the covrex API, turns a database into text lines and
// extracts the raw bytes of one file segment. The sample is made top down: a Builder wraps the
// creation calls and keeps the first failure, and each scope has to exist before its bins,
// attributes and children are added. The dump walks design units, instance trees and tests and
// appends to one string, so the walk order is the line order. The toggle helper works without a
// Builder and reports failure by returning null.
covrexSourceInfoT at(int line, int file = 0) { return covrexSourceInfoT{{0, file}, line, 0}; }

// The count goes into the 64-bit member whatever the flags say, and the dump reads it back from
// there. Fields not set here stay zero from the empty braces.
covrexCoverDataT data(uint64_t type, int64_t count, uint32_t flags = COVREX_FLAG_IS_32BIT)
{
    covrexCoverDataT d{};
    d.type = type;
    d.flags = flags;
    d.data.int64 = static_cast<uint64_t>(count);
    d.goal = 1;
    d.weight = 1;
    return d;
}

covrexAttrValueT intAttr(int v)
{
    covrexAttrValueT a{};
    a.type = COVREX_ATTR_INT;
    a.u.ivalue = v;
    return a;
}

covrexAttrValueT textAttr(const char* v)
{
    covrexAttrValueT a{};
    a.type = COVREX_ATTR_STRING;
    a.u.svalue = v;
    return a;
}

// Remembers the first failure of a long run of calls. A failure neither throws nor stops the run,
// so later calls still execute; because both recorders act only while ok is true, *why keeps the
// step that failed first and not a follow-up error.
struct Builder {
    covrexT db;
    std::string* why;
    bool ok = true;

    // Hands the scope back unchanged, null included, so it can wrap a creation call in place. The
    // caller has to test the result before using it as a parent.
    covrexScopeT need(covrexScopeT s, const char* what)
    {
        if (!s && ok) {
            ok = false;
            *why = what;
        }
        return s;
    }
    // Only a negative result counts as failure. A call with another failure code has to be mapped
    // first, as is done for the tag in covrexBuildSample.
    void check(int rc, const char* what)
    {
        if (rc < 0 && ok) {
            ok = false;
            *why = what;
        }
    }
    void cover(covrexScopeT scope, const char* name, uint64_t type, int64_t count,
               uint32_t flags = COVREX_FLAG_IS_32BIT, int line = 0)
    {
        covrexCoverDataT d = data(type, count, flags);
        covrexSourceInfoT src = at(line);
        check(covrex_CreateNextCover(db, scope, name, &d, &src), name);
    }
};

}  // namespace

// *why is written only on failure. A failed bin, attribute or comment does not end the build at
// once: the three early returns test the shared flag, and otherwise the remaining steps run and
// the last line returns -1.
int covrexBuildSample(covrexT db, std::string* why)
{
    Builder b{db, why};
    covrexFileHandleT fh{};
    b.check(covrexi_file_append(db, &fh, nullptr, "src/top.v", "/proj", "0", nullptr), "file table");
    b.check(covrexi_file_append(db, &fh, nullptr, "src/sub.v", "/proj", "0", "SUB"), "file table");
    covrexAttrValueT sig = textAttr("sig-1234");
    covrexAttrValueT dbAttr = intAttr(7);
    b.check(covrex_AttrAdd(db, nullptr, -1, "ORIGIN", &dbAttr), "database attribute");

    covrexSourceInfoT src = at(1);
    covrexScopeT du =
        b.need(covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0), "design unit");
    covrexScopeT du2 =
        b.need(covrex_CreateScope(db, nullptr, "work.sub", &src, 1, 1, COVREX_DU_MODULE, 0), "design unit 2");
    // A null object in covrex_AttrAdd means the database itself, as with ORIGIN above, so going on
    // without du would give the signature to the wrong owner.
    if (!b.ok)
        return -1;
    b.check(covrex_AttrAdd(db, du, -1, "#DUSIGNATURE#", &sig), "du signature");
    covrexScopeT top =
        b.need(covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0), "instance top");
    // With a null parent covrex_CreateInstance makes a root, as it did for top, so u_sub must not
    // be created when top is missing.
    if (!b.ok)
        return -1;
    covrexSourceInfoT subSrc = at(20, 1);
    covrexScopeT sub = b.need(covrex_CreateInstance(db, top, "u_sub", &subSrc, 3, 1, COVREX_INSTANCE, du2, 0),
                              "instance u_sub");
    if (!b.ok)
        return -1;
    covrexAttrValueT note = textAttr("instance note");
    b.check(covrex_AttrAdd(db, sub, -1, "NOTE", &note), "scope attribute");
    b.check(ucis_AddObjTag(db, sub, "needs-review") == 0 ? 0 : -1, "scope tag");

    // statement bins with the flag words 2, 1 and 6
    b.cover(top, "s1", COVREX_STMTBIN, 5, COVREX_FLAG_IS_64BIT, 10);
    b.cover(top, "s2", COVREX_STMTBIN, 0, COVREX_FLAG_IS_32BIT, 11);
    b.cover(top, "s3", COVREX_STMTBIN, 3000000000LL, COVREX_FLAG_IS_64BIT | 0x20, 12);
    covrexAttrValueT hits = intAttr(3);
    // Index 0 selects the first item of top, s1, where -1 addressed the scope itself. The dump
    // shows this attribute with an owner ending in #0.
    b.check(covrex_AttrAdd(db, top, 0, "HITS", &hits), "item attribute");

    // branch
    covrexSourceInfoT bsrc = at(30);
    covrexScopeT br =
        b.need(covrex_CreateScope(db, top, "branch#1", &bsrc, 1, 1, COVREX_BRANCH, 0), "branch");
    // From here on a scope that could not be made only loses its own content; the recorded failure
    // still yields -1 at the end.
    if (br) {
        b.cover(br, "true_branch", COVREX_BRANCHBIN, 4, COVREX_FLAG_IS_32BIT, 30);
        b.cover(br, "else_branch", COVREX_BRANCHBIN, 0, COVREX_FLAG_IS_32BIT, 32);
    }
    // expression with its FEC rows
    covrexScopeT ex = b.need(covrex_CreateScope(db, top, "expr#1", &bsrc, 1, 1, COVREX_EXPR, 0), "expr");
    if (ex) {
        covrexScopeT fec = b.need(covrex_CreateScope(db, ex, "FEC", &bsrc, 1, 1, COVREX_EXPR, 0), "FEC");
        if (fec) {
            b.cover(fec, "a_0", COVREX_EXPRBIN, 2);
            b.cover(fec, "a_1", COVREX_EXPRBIN, 0);
        }
    }
    // toggles of every kind
    covrexScopeT t0 = b.need(covrex_CreateToggle(db, top, "state", nullptr, 0, 0, 0), "enum toggle");
    if (t0) {
        b.cover(t0, "IDLE", COVREX_TOGGLEBIN, 3);
        b.cover(t0, "RUN", COVREX_TOGGLEBIN, 0);
    }
    // The sixth argument is the toggle kind; the sample uses 0, 1 and 4 to 8. Kinds 0 and 1 get
    // bin names chosen here, a state name or an integer as text, while kinds 4 to 7 use fixed
    // transition names.
    covrexScopeT t1 = b.need(covrex_CreateToggle(db, top, "count", nullptr, 0, 1, 0), "int toggle");
    if (t1) {
        b.cover(t1, "7", COVREX_TOGGLEBIN, 2);
        b.cover(t1, "-3", COVREX_TOGGLEBIN, 1);
    }
    covrexScopeT t4 = b.need(covrex_CreateToggle(db, top, "clk", nullptr, 0, 4, 0), "reg toggle");
    if (t4) {
        b.cover(t4, "toggle_low", COVREX_TOGGLEBIN, 9);
        b.cover(t4, "toggle_high", COVREX_TOGGLEBIN, 8);
    }
    covrexScopeT t5 = b.need(covrex_CreateToggle(db, top, "bus_z", nullptr, 0, 5, 0), "ext toggle");
    if (t5) {
        const char* names[] = {"toggle_h_l", "toggle_l_h", "toggle_l_z",
                               "toggle_z_l", "toggle_h_z", "toggle_z_h"};
        for (int i = 0; i < 6; ++i)
            b.cover(t5, names[i], COVREX_TOGGLEBIN, i);
    }
    covrexScopeT t6 = b.need(covrex_CreateToggle(db, top, "wire_a", nullptr, 0, 6, 0), "scalar toggle");
    if (t6) {
        b.cover(t6, "toggle_low", COVREX_TOGGLEBIN, 1);
        b.cover(t6, "toggle_high", COVREX_TOGGLEBIN, 1);
    }
    covrexScopeT t7 = b.need(covrex_CreateToggle(db, top, "wire_z", nullptr, 0, 7, 0), "scalar ext toggle");
    if (t7) {
        const char* names[] = {"toggle_h_l", "toggle_l_h", "toggle_l_z",
                               "toggle_z_l", "toggle_h_z", "toggle_z_h"};
        // Counts fall from 6 to 1, where bus_z has them rising from 0 to 5, so a mix-up of the two
        // toggles or of their bins would change the dump.
        for (int i = 0; i < 6; ++i)
            b.cover(t7, names[i], COVREX_TOGGLEBIN, 6 - i);
    }
    covrexScopeT t8 = b.need(covrex_CreateToggle(db, top, "volts", nullptr, 0, 8, 0), "real toggle");
    (void)t8;
    // the vector group 0..15 whose only toggled bit is 5
    int32_t range[2] = {0, 15};
    covrexScopeT vec = b.need(covrex_CreateGroupScope(db, top, 8196, "vec", 0, 1, range), "vector group");
    if (vec) {
        // Sixteen bits named 0 to 15, both ends of range included. Bit 5 gets a count of 1 in both
        // bins; the other thirty bins stay at 0.
        for (int i = 0; i < 16; ++i) {
            std::string name = std::to_string(i);
            covrexScopeT t =
                b.need(covrex_CreateToggle(db, vec, name.c_str(), nullptr, 0, 4, 0), "vector bit");
            if (!t)
                break;
            b.cover(t, "toggle_low", COVREX_TOGGLEBIN, i == 5 ? 1 : 0);
            b.cover(t, "toggle_high", COVREX_TOGGLEBIN, i == 5 ? 1 : 0);
        }
    }
    // covergroup, coverpoint, cross
    covrexSourceInfoT csrc = at(40);
    covrexScopeT cg =
        b.need(covrex_CreateScope(db, top, "cg", &csrc, 1, 2, COVREX_COVERGROUP, 0), "covergroup");
    if (cg) {
        covrexScopeT cp =
            b.need(covrex_CreateScope(db, cg, "cp", &csrc, 1, 2, COVREX_COVERPOINT, 0), "coverpoint");
        if (cp)
            for (int i = 0; i < 8; ++i) {
                std::string name = "a[" + std::to_string(i) + "]";
                // i % 3 gives the counts 0, 1, 2, 0, 1, 2, 0, 1, so a[0], a[3] and a[6] are the
                // uncovered bins.
                b.cover(cp, name.c_str(), COVREX_CVGBIN, i % 3, COVREX_FLAG_IS_32BIT, 41);
            }
        covrexScopeT cp2 =
            b.need(covrex_CreateScope(db, cg, "cp2", &csrc, 1, 2, COVREX_COVERPOINT, 0), "coverpoint 2");
        if (cp2) {
            b.cover(cp2, "low", COVREX_CVGBIN, 1, COVREX_FLAG_IS_32BIT, 42);
            b.cover(cp2, "bad", COVREX_ILLEGALBIN, 0, COVREX_FLAG_IS_32BIT, 42);
        }
        char* names[] = {const_cast<char*>("cp"), const_cast<char*>("cp2")};
        covrexScopeT cr = b.need(covrex_CreateCrossByName(db, cg, "cr", &csrc, 1, 2, 2, names), "cross");
        if (cr)
            b.cover(cr, "<a[0],low>", COVREX_CVGBIN, 1, COVREX_FLAG_IS_32BIT, 43);
    }
    // FSM, assertion, cover directive
    covrexSourceInfoT fsrc = at(50);
    covrexScopeT fsm = b.need(covrex_CreateScope(db, top, "fsm", &fsrc, 1, 1, COVREX_FSM, 0), "fsm");
    if (fsm) {
        covrexScopeT states =
            b.need(covrex_CreateScope(db, fsm, "states", &fsrc, 1, 1, COVREX_FSM_STATES, 0), "fsm states");
        if (states) {
            b.cover(states, "IDLE", COVREX_FSMBIN, 4, COVREX_FLAG_IS_32BIT, 51);
            b.cover(states, "BUSY", COVREX_FSMBIN, 0, COVREX_FLAG_IS_32BIT, 52);
        }
    }
    covrexScopeT as = b.need(covrex_CreateScope(db, top, "a_req", &fsrc, 1, 1, COVREX_ASSERT, 0), "assert");
    if (as) {
        b.cover(as, "failbin", COVREX_ASSERTBIN, 0);
        b.cover(as, "passbin", COVREX_PASSBIN, 12);
    }
    // exclusion comments: three made, the middle one freed again
    b.check(covrex_SetComment(db, top, -1, "first comment"), "comment 1");
    b.check(covrex_SetComment(db, sub, -1, "second comment"), "comment 2");
    b.check(covrex_SetComment(db, br, -1, "third comment"), "comment 3");
    // Freed only after the third comment is set, so the empty place lies between two used ones and
    // not at the end.
    b.check(covrexi_remove_comment(db, sub, -1), "comment 2 freed");
    return b.ok ? 0 : -1;
}

// ---------------------------------------------------------------------------------------

namespace {

// %g keeps six significant digits, so floating values that differ only beyond that dump alike. A
// type without its own case prints as the word list, without its content.
std::string valueText(const covrexAttrValueT* v)
{
    char buf[64];
    switch (v->type) {
    case COVREX_ATTR_INT: return std::to_string(v->u.ivalue);
    case COVREX_ATTR_FLOAT:
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v->u.fvalue));
        return buf;
    case COVREX_ATTR_DOUBLE: std::snprintf(buf, sizeof buf, "%g", v->u.dvalue); return buf;
    case COVREX_ATTR_STRING: return v->u.svalue ? v->u.svalue : "";
    case COVREX_ATTR_MEMBLK: {
        std::string out;
        for (int i = 0; i < v->u.mvalue.size; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", v->u.mvalue.value[i]);
            out += buf;
        }
        return out;
    }
    case COVREX_ATTR_INT64: return std::to_string(v->u.i64value);
    default: return "list";
    }
}

void dumpAttrs(std::string& out, const std::string& owner, const void* listPtr)
{
    auto* list = static_cast<const covrexAttrListHeader*>(listPtr);
    for (const covrexAttrEntry* e = list ? list->first : nullptr; e; e = e->next) {
        // Entries without a value and the #TAINTED# key are left out, so databases that differ
        // only in those give the same dump.
        if (!e->value || (e->key && std::strcmp(e->key, "#TAINTED#") == 0))
            continue;
        out += "A " + owner + " " + (e->key ? e->key : "") + " " + std::to_string(e->value->type) + " " +
               valueText(e->value) + "\n";
    }
}

void collect(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

// Writes the scope, its attributes and its items before its children, and finishes each child's
// subtree before starting the next.
void dumpScope(covrexT db, covrexScope* s, std::string& out)
{
    std::string path = covrexi_scope_path(db, s);
    char line[512];
    std::snprintf(line, sizeof line, "S %s %" PRIu64 " %u %d %d\n", path.c_str(), s->type, s->flags,
                  covrex_GetScopeWeight(db, s), covrexi_scope_language(s));
    out += line;
    dumpAttrs(out, path, s->attrs);
    covrexItemCursor cursor;
    covrexi_item_cursor_init(&cursor, s);
    // The cursor walk is finished before item data is read, so those calls do not run in the
    // middle of it. An item whose data cannot be read is skipped, and the others keep their own
    // index.
    std::vector<int> indexes;
    while (covrexi_next_cover_item(db, &cursor))
        indexes.push_back(cursor.index);
    for (int index : indexes) {
        char* name = nullptr;
        covrexCoverDataT d{};
        if (covrex_GetCoverData(db, s, index, &name, &d, nullptr) != 0)
            continue;
        int64_t count = (d.flags & COVREX_FLAG_IS_VECTOR) ? 0 : static_cast<int64_t>(d.data.int64);
        std::snprintf(line, sizeof line, "I %s %d %" PRIu64 " %" PRId64 " %u %d %s\n", path.c_str(), index,
                      d.type, count, d.flags, d.goal, name ? name : "-");
        out += line;
        // Starts zeroed: if no side data is filled in, attrs stays null and dumpAttrs writes
        // nothing.
        covrexSideRecord side{};
        covrexi_item_side(db, s, index, &side);
        dumpAttrs(out, path + "#" + std::to_string(index), side.attrs);
    }
    std::vector<covrexScope*> children;
    covrexi_for_each_child(s, collect, &children);
    for (covrexScope* c : children)
        dumpScope(db, c, out);
}

}  // namespace

std::string covrexDumpDatabase(covrexT db)
{
    std::string out;
    dumpAttrs(out, "-", db->attrList);
    for (covrexScope* du = db->firstDu; du; du = du->next)
        dumpScope(db, du, out);
    for (covrexScope* s = db->firstTop; s; s = s->next)
        dumpScope(db, s, out);
    for (covrexObjT t = covrexi_next_test(db, nullptr); t; t = covrexi_next_test(db, t)) {
        auto* rec = static_cast<covrexTestRecord*>(t);
        out += std::string("T ") + (rec->logicalName ? rec->logicalName : "") + " " +
               std::to_string(rec->status) + "\n";
        dumpAttrs(out, rec->logicalName ? rec->logicalName : "", rec->attrs);
    }
    return out;
}

// Each step runs only if the one before succeeded, and a failure falls through to the cleanup with
// bytes still empty. The file is closed only if it was opened; the handle is freed either way.
std::string covrexSegmentTwo(const std::string& path)
{
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    std::string bytes;
    if (covrexi_open_db_file(db, path.c_str(), 0) == 0) {
        int32_t version = 0;
        int code = 0;
        if (covrexi_read_header(db, path.c_str(), 4, &version, 0) == 0 &&
            covrexi_segment_begin(covrexi_db_stream(db), -1, 2, &code) == 0) {
            covrexFileStream* s = covrexi_db_stream(db);
            // The id is checked before each byte, so reading ends once the stream has moved past
            // segment 2.
            while (covrexi_segment_current(s) && covrexi_segment_current(s)->id == 2) {
                int c = covrexi_file_getc(s);
                if (c < 0)
                    break;
                bytes += static_cast<char>(c);
            }
        }
        covrexi_close_db_file(db);
    }
    covrexi_free_handle(db);
    return bytes;
}

// A null result from a step after the creation leaves the toggle, with whatever was added so far,
// in the database; nothing is rolled back.
covrexScopeT covrexAddTestToggle(covrexT db, covrexScopeT parent, const CovrexTestToggle& t)
{
    covrexScopeT s = covrex_CreateToggle(db, parent, t.name, nullptr, 0, t.kind, 0);
    if (!s)
        return nullptr;
    const auto kind = static_cast<uint8_t>(t.kind);
    // The library supplies both the number and the names of the bins for the kind. With firstCount
    // 2 and otherCount 0, bin 0 gets 2 and the rest get 0.
    for (int b = 0; b < covrexi_toggle_fixed_bins(kind); ++b) {
        covrexCoverDataT d = data(COVREX_TOGGLEBIN, b == 0 ? t.firstCount : t.otherCount);
        if (covrex_CreateNextCover(db, s, covrexi_toggle_bin_name(kind, b), &d, nullptr) < 0)
            return nullptr;
    }
    if (t.attribute) {
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_INT;
        v.u.ivalue = 1;
        if (covrex_AttrAdd(db, s, -1, t.attribute, &v) != 0)
            return nullptr;
    }
    if (t.markedBin >= 0) {
        if (t.markFlags)
            covrex_SetCoverFlag(db, s, t.markedBin, t.markFlags, 1);
        // Zero means no vector, so an all-zero vector cannot be requested. The mask points at the
        // local byte, which has to live until the call returns.
        if (t.vector) {
            uint8_t bits = t.vector;
            covrexTestMaskT mask{&bits, t.vectorBits, 1};
            if (covrex_SetCoverTestMask(db, s, t.markedBin, &mask) != 0)
                return nullptr;
        }
    }
    return s;
}
