// Class hierarchy of the registry: derived lists, super classes, noted references and the
// class-type queries of the Tcl command over hand-made class declarations:
// A; B extends A; C extends B; D extends A; the interface class I.
#include <gtest/gtest.h>
#include <tcl.h>

#include <deque>
#include <string>
#include <vector>

#include "txn/rdb.h"
#include "txn/rdb_reader.h"
#include "txn/rdb_tcl.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Builds a small data set by hand for each test: a file with a root region, a registry attached to
// it, five class declarations and a Tcl interpreter with the qzt_rdb command. The registry calls
// and the Tcl queries thus look at the same classes.
class RdbClasses : public ::testing::Test {
protected:
    ZvxFile* file = nullptr;
    ZvxObj* root = nullptr;
    RDB* r = nullptr;
    Tcl_Interp* interp = nullptr;
    // The parts of one declaration, which point at one another: ref leads to record, both lead to
    // sym, and record leads to the base class's record. They are kept together so that they live
    // equally long.
    struct Class {
        type_desc record{};
        type_desc ref{};
        ZvxObj* sym = nullptr;
    };
    // A deque, because emplace_back leaves the existing elements where they are. The declarations
    // and the symbols hold addresses of these elements, which a growing vector would make invalid.
    std::deque<Class> classes;

    void SetUp() override
    {
        zvxiFileReset();
        file = zvxiFileCreate("cls", 2);
        root = ObjNewRootRegion(file, "");
        file->topRegion = root;
        r = rdb_create("rdb-cls", 0x18);
        // The registry is attached and the file made the active data set before the classes are
        // added, and the interpreter comes last.
        file->rdb = r;
        zvxiFileRegister(file);
        zvxSetActiveDataset(file);
        // The order of these calls gives the indexes used by sym(): A is 0, B 1, C 2, D 3 and I 4.
        // The type ids are neither consecutive nor in that order, so an index mistaken for an id
        // is noticed.
        Class* a = add("A", nullptr, TD_REF, 3);
        Class* b = add("B", a, TD_REF, 5);
        add("C", b, TD_REF, 7);
        add("D", a, TD_REF, 4);
        add("I", nullptr, TD_IREF, 9);
        interp = Tcl_CreateInterp();
        Tcl_CreateCommand(interp, "qzt_rdb", qzt_rdb, nullptr, nullptr);
    }
    void TearDown() override
    {
        Tcl_DeleteInterp(interp);
        zvxSetActiveDataset(nullptr);
        // The pointers to the registry and to the root are cleared around their destruction, so
        // the file holds no dangling pointer when it is destroyed itself.
        file->rdb = nullptr;
        rdb_destroy(&r);
        zvxiFileUnregister(file);
        ObjDestroyTree(root);
        file->topRegion = nullptr;
        zvxiFileDestroy(file);
        zvxiFileReset();
    }
    // A class declaration under the root whose member record extends base's, registered
    // under the type id.
    Class* add(const char* name, Class* base, int kind, int32_t typeId)
    {
        Class& c = classes.emplace_back();
        c.record.kind = TD_RECORD;
        c.record.flags = TDF_VALID;
        // This link makes the class hierarchy: the base's member record, or null for a class
        // without one.
        c.record.low.p = base ? &base->record : nullptr;
        c.ref.kind = static_cast<int16_t>(kind);
        c.ref.flags = TDF_VALID;
        c.ref.u.rec_td = &c.record;
        // The symbol is created with the address of ref, so the links back from both descriptors
        // can be filled in only afterwards. They have to be there before the registration below.
        c.sym = ObjNewClassRegion(file, name, nullptr, &c.ref);
        ObjAppendChild(root, c.sym);
        c.ref.high.p = c.sym;
        c.record.high.p = c.sym;
        EXPECT_EQ(rdb_register_resolved_type(r, &c.ref, typeId, nullptr, 0), typeId) << name;
        return &c;
    }
    ZvxObj* sym(size_t i) { return classes[i].sym; }
    std::string run(const std::string& script, int* code = nullptr)
    {
        // The result belongs to the interpreter and is copied into the returned string here,
        // before a later script can replace it.
        const int rc = Tcl_Eval(interp, script.c_str());
        if (code)
            *code = rc;
        return Tcl_GetStringResult(interp);
    }
};

TEST_F(RdbClasses, DerivedListsAreBuiltOnceNewestFirst)
{
    EXPECT_EQ(rdb_class_super_symbol(sym(2)), sym(1));  // C extends B
    EXPECT_EQ(rdb_class_super_symbol(sym(0)), nullptr);
    EXPECT_EQ(rdb_class_super_symbol(nullptr), nullptr);
    RdbEntry* a = rdb_entry_of_class_symbol(r, sym(0));
    ASSERT_NE(a, nullptr);
    // The lists are made by rdb_finalize_setup, so the count is 0 before it although B and D are
    // registered already.
    EXPECT_EQ(rdb_entry_derived_count(a), 0);  // not finalised yet
    rdb_finalize_setup(r);
    rdb_finalize_setup(r);  // a second call adds nothing
    ASSERT_EQ(rdb_entry_derived_count(a), 2);
    // D comes first because it was registered after B, although its type id 4 is lower than B's 5.
    EXPECT_EQ(rdb_entry_class_symbol(rdb_entry_derived_at(a, 0)), sym(3));  // D, the newer
    EXPECT_EQ(rdb_entry_class_symbol(rdb_entry_derived_at(a, 1)), sym(1));
    EXPECT_EQ(rdb_entry_derived_at(a, 2), nullptr);
    EXPECT_TRUE(rdb_flags(r) & 0x41);
    EXPECT_EQ(rdb_class_symbol_of_type_id(r, 7), sym(2));
    // The object id is made of type id 9 and instance 1. No such instance was registered; the type
    // part is enough to find the class.
    EXPECT_EQ(rdb_class_symbol_of_doid(r, rdb_doid_make(9, 1)), sym(4));
    EXPECT_EQ(rdb_class_symbol_of_type_id(r, 8), nullptr);
    std::vector<ZvxObj*> seen;
    // The lambda captures nothing, so it can serve as a plain function pointer, and the vector is
    // handed over through the user pointer.
    rdb_for_each_derived_class(
        r, sym(1), [](RDB*, ZvxObj* s, void* u) { static_cast<std::vector<ZvxObj*>*>(u)->push_back(s); },
        &seen);
    EXPECT_EQ(seen, std::vector<ZvxObj*>{sym(2)});
    // A path to the declaration names the class exactly.
    EXPECT_EQ(rdb_entry_of_name(r, "/C", RDB_SV_CLASS_ENTRY), rdb_entry_of_class_symbol(r, sym(2)));
}

TEST_F(RdbClasses, ReferencesAboveTheHighestInstanceAreNoted)
{
    // Registers instance 4 of type id 5, which is B. References are measured against this number:
    // 6 and 9 lie above it and are noted, 3 does not.
    ASSERT_NE(rdb_manage_class_item_id(r, rdb_doid_make(5, 4), sym(1)), nullptr);  // B's highest is 4
    RdbEntry* b = rdb_entry_of_class_symbol(r, sym(1));
    const struct {
        const char* text;
        int noted;
    } cases[] = {
        {"value @B@9 here", 1},
        {"@B@6", 1},
        {"@B@9", 1},  // a second note of 9 adds nothing
        {"@B@3", 0},
        {"@X@12", 0},
        {"@B@", 0},
        {"no reference", 0},
        {"@B@0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rdb_note_reference(r, c.text), c.noted) << c.text;
    // The cases note 9, then 6, then 9 again. The list holds two numbers in rising order, not in
    // the order of noting, and the repeated 9 still answers 1.
    ASSERT_EQ(rdb_entry_reference_count(b), 2);
    EXPECT_EQ(rdb_entry_reference_at(b, 0), 6u);
    EXPECT_EQ(rdb_entry_reference_at(b, 1), 9u);
    EXPECT_EQ(rdb_note_reference(nullptr, "@B@9"), 0);
}

TEST_F(RdbClasses, TypeQueries)
{
    // The queries run one after another on the same registry. The lists show the hierarchy from
    // the top down with the newer class first: for A that is D, then B, then C below B. An unknown
    // class gives an empty answer and success, while an unknown word for getdata is an error.
    const struct {
        const char* script;
        const char* answer;
        int code;
    } cases[] = {
        {"qzt_rdb typedata ancestor C", "/B", TCL_OK},
        {"qzt_rdb typedata ancestor -nameonly C", "B", TCL_OK},
        {"qzt_rdb typedata ancestor A", "", TCL_OK},
        {"qzt_rdb typedata ancestor -r C", "{class /C class /B 0} {class /B class /A 1} {class /A {} {} 2}",
         TCL_OK},
        {"qzt_rdb typedata isa A", "{/A {}} {/D /A} {/B /A} {/C /B}", TCL_OK},
        {"qzt_rdb typedata getextends A", "/D /B", TCL_OK},
        {"qzt_rdb typedata getbase", "/A", TCL_OK},
        {"qzt_rdb typedata getleaf", "/C /D", TCL_OK},
        {"qzt_rdb typedata regexp /?", "class /Aclass /Bclass /Cclass /Dclass /I", TCL_OK},
        {"qzt_rdb typedata descriptive B", "/B B", TCL_OK},
        {"qzt_rdb typedata fullpath D", "/D", TCL_OK},
        {"qzt_rdb typedata implements A", "", TCL_OK},
        {"qzt_rdb typedata ancestor Nope", "", TCL_OK},
        {"qzt_rdb typedata getdata C specialization", "C Class", TCL_OK},
        {"qzt_rdb typedata getdata C covergroup", "0", TCL_OK},
        {"qzt_rdb typedata getdata C language", "systemverilog", TCL_OK},
        {"qzt_rdb typedata getdata lib:C class", "", TCL_OK},  // the cached class
        {"qzt_rdb typedata getdata C nosuchword", "", TCL_ERROR},
        {"qzt_rdb typedata", "Usage: qzt_rdb type ...\n", TCL_ERROR},
    };
    for (const auto& c : cases) {
        // Starts with a value that matches neither expected code, so a code that was not stored is
        // noticed.
        int code = -1;
        EXPECT_EQ(run(c.script, &code), c.answer) << c.script;
        EXPECT_EQ(code, c.code) << c.script;
    }
}

TEST_F(RdbClasses, ClassWalksCountsAndTexts)
{
    std::vector<ZvxObj*> all;
    rdb_for_each_class_type(
        r, [](RDB*, ZvxObj* s, void* u) { static_cast<std::vector<ZvxObj*>*>(u)->push_back(s); }, &all);
    // The classes come in the order they were added, not by type id, where D with 4 would stand
    // before B with 5.
    EXPECT_EQ(all,
              (std::vector<ZvxObj*>{sym(0), sym(1), sym(2), sym(3), sym(4)}));  // classes, then interfaces
    RdbNode* node = rdb_manage_class_item_id(r, rdb_doid_make(5, 2), sym(1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(rdb_class_instance_count(1, sym(1)), 1);
    EXPECT_EQ(rdb_class_instance_count(0, sym(1)), 0);
    // The instance belongs to B and is not counted for its base class A.
    EXPECT_EQ(rdb_class_instance_count(1, sym(0)), 0);
    EXPECT_EQ(std::string(rdb_item_describe(node)).find("RDB item @ "), 0u);
    EXPECT_NE(std::string(rdb_item_describe(node)).find("ref_id=2 "), std::string::npos);
    EXPECT_STREQ(rdb_symbol_language(sym(0)), "systemverilog");
    EXPECT_STREQ(rdb_symbol_language(nullptr), "none");
}

// The member lists of a class: plain properties, member classes and nested structures.
TEST_F(RdbClasses, MemberData)
{
    // The types are built from the inside out: inner with the member b, outer with a and a nested
    // inner, then the record of C with a plain property, that structure and a reference to A. This
    // gives one member for each of the three queries below.
    type_desc inner{}, outer{};
    td_member innerMembers[1] = {};
    innerMembers[0].name = "b";
    innerMembers[0].type = td_builtin_sv_int();
    inner.kind = TD_RECORD;
    inner.flags = TDF_VALID;
    inner.u.members = innerMembers;
    // The number of members, which has to agree with the array: 1 here, 2 for outer and 3 for the
    // record of C.
    inner.left.w[0] = 1;
    td_member outerMembers[2] = {};
    outerMembers[0].name = "a";
    outerMembers[0].type = td_builtin_sv_int();
    outerMembers[1].name = "t";
    outerMembers[1].type = &inner;
    outer.kind = TD_RECORD;
    outer.flags = TDF_VALID;
    outer.u.members = outerMembers;
    outer.left.w[0] = 2;
    td_member members[3] = {};
    members[0].name = "x";
    members[0].type = td_builtin_sv_int();
    members[1].name = "s";
    members[1].type = &outer;
    members[2].name = "peer";
    members[2].type = &classes[0].ref;  // a reference to class A
    members[2].flags = 1;
    type_desc& rec = classes[2].record;  // class C
    rec.u.members = members;
    rec.left.w[0] = 3;
    const std::string intText = run("qzt_rdb typedata getdata C properties");
    // One plain property: {type x 0 0}; the record and the class reference are not listed.
    ASSERT_GE(intText.size(), 7u);
    // The ending " x 0 0}" is seven characters long. The size is asserted first, because a shorter
    // text would make the subtraction wrap round and substr throw. The type's text in front is
    // left open.
    EXPECT_EQ(intText.substr(intText.size() - 7), " x 0 0}") << intText;
    EXPECT_EQ(intText.rfind("{{", 0), 0u) << intText;  // one element, its type text first
    EXPECT_EQ(intText.find("peer"), std::string::npos);
    EXPECT_EQ(run("qzt_rdb typedata getdata C memclasses"), "{/A peer 1}");
    const std::string structs = run("qzt_rdb typedata getdata C structures");
    EXPECT_EQ(structs.rfind("{{struct s} 0 0 {} {} {} {} {", 0), 0u) << structs;
    EXPECT_NE(structs.find("{{struct t} 0 0 {} {} {} {} {"), std::string::npos) << structs;
    EXPECT_NE(structs.find(" b 0 0} {}}"), std::string::npos) << structs;  // the deepest level ends empty
    // The member arrays are local to this test, while the class record lives until the fixture is
    // torn down. The record must stop pointing at them before the function returns.
    rec.u.members = nullptr;
    rec.left.w[0] = 0;
}

}  // namespace
