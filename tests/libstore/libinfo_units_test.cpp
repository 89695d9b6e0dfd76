// Design-unit lookup and editing, and the library records around them.
#include "libstore/libinfo_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rbtree.h"
#include "libinfo_test_support.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_trie.h"

namespace {

using namespace ini_test;
using libinfo_test::LibInfoScratch;

// Fixture for the unit tests. The inherited setup shuts the library state down before and after
// each test, so cached records do not pass from one test to the next.
class LibinfoUnits : public LibInfoScratch {
protected:
    // Writes the text as a library's _info and loads it. A failed load is only noted, as ASSERT
    // cannot be used in a function that returns a value, so the caller goes on with a null
    // pointer.
    LibInfo* lib(const std::string& name, const std::string& text)
    {
        LibInfo* l = load(library(name, text));
        EXPECT_NE(l, nullptr);
        return l;
    }
    static std::string nameOf(const LibUnit* u)
    {
        return u ? std::string(1, char(u->kind)) + ":" + u->name : "<none>";
    }
};

TEST_F(LibinfoUnits, PrimaryLookupRules)
{
    // The first letter of each line is the kind and the rest is the name, so "Evbus" is an entity
    // vbus and not a second bus. Foo and foo differ only in case, and the name "\x " is stored
    // with its backslash and a closing blank.
    LibInfo* l = lib("w", "ETOP\nvFoo\nEfoo\nvbus\nEvbus\nv\\x \nEonly\n");
    struct Case {
        const char* name;
        int exact;
        const char* found;
        int status;
    };
    const Case cases[] = {
        {"top", 0, "E:TOP", 0},       {"TOP", 1, "E:TOP", 0},       {"top", 1, "<none>", 1},
        {"Foo", 0, "v:Foo", 0},       {"foo", 1, "E:foo", 0},       {"FOO", 0, "<none>", 1},
        {"\\bus\\", 0, "v:bus", 0},   {"\\vbus\\", 0, "<none>", 3}, {"\\x\\", 0, "v:\\x ", 0},
        {"\\x\\", 1, "v:\\x ", 0},    {"\\nope\\", 0, "<none>", 2}, {"nope", 0, "<none>", 2},
        {"\\only\\", 0, "<none>", 3}, {"\\", 0, "<none>", 2},
    };
    for (const Case& c : cases) {
        LibUnit* u = libinfoFindPrimary(l, c.name, c.exact, libinfoUnitNameEquals, nullptr);
        EXPECT_EQ(nameOf(u), c.found) << c.name << " exact " << c.exact;
        // The status belongs to the latest lookup, so it has to be read before the next one is
        // made.
        EXPECT_EQ(libinfoLookupStatus(), c.status) << c.name << " exact " << c.exact;
    }
    // A null library is answered before a comparison is needed, which is why the compare function
    // may be null here.
    EXPECT_EQ(libinfoFindPrimary(nullptr, "x", 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(libinfoLookupStatus(), LIBINFO_NO_LIBRARY);
    // Escaped names compare byte by byte, others without case.
    EXPECT_NE(libinfoNameCompare("\\Top\\", "\\top\\"), 0);
    EXPECT_EQ(libinfoNameCompare("Top", "tOP"), 0);
}

TEST_F(LibinfoUnits, SecondariesAndOptimisedForms)
{
    // Four primaries of different kinds: entity top with architecture rtl, module mod with the
    // form fast0, and the units opt and pk without secondaries. The rule for matching a secondary
    // depends on the kind of its primary.
    LibInfo* l = lib("w", "Etop\nArtl\nvmod\nqfast0\nTopt\nXpk\n");
    LibUnit* top = libinfoFindUnit(l, "top", nullptr);
    LibUnit* mod = libinfoFindUnit(l, "mod", nullptr);
    EXPECT_EQ(nameOf(libinfoFindUnit(l, "top", "RTL")), "A:rtl");
    // The secondary name verilog stands for the module itself, so the primary comes back and no
    // secondary is searched or made.
    EXPECT_EQ(libinfoFindUnit(l, "mod", "verilog"), mod);
    EXPECT_EQ(libinfoFindUnit(l, "mod", "FAST0"), nullptr);  // Verilog secondaries match exactly
    EXPECT_EQ(nameOf(libinfoFindUnit(l, "mod", "fast0")), "q:fast0");
    // For a unit of kind T the secondary name is ignored, and even an unknown one returns the
    // primary.
    EXPECT_EQ(libinfoFindUnit(l, "opt", "anything"), libinfoFindUnit(l, "opt", nullptr));
    EXPECT_EQ(libinfoFindSecondaryExact(top, "RTL"), nullptr);
    // A missing "fast…" or "synth…" form of a module is made on demand, at the head.
    LibUnit* fast1 = libinfoFindUnit(l, "mod", "fast1");
    ASSERT_NE(fast1, nullptr);
    EXPECT_EQ(nameOf(fast1), "q:fast1");
    EXPECT_EQ(mod->firstSecondary, fast1);
    // A form made on demand must be linked to both its primary and its library, as a loaded one
    // is.
    EXPECT_EQ(fast1->primary, mod);
    EXPECT_EQ(fast1->library, l);
    EXPECT_EQ(nameOf(libinfoFindUnit(l, "pk", "synth_a")), "6:synth_a");
    EXPECT_EQ(libinfoFindUnit(l, "mod", "slow"), nullptr);
    EXPECT_EQ(libinfoFindUnit(l, "top", "fast1"), nullptr);  // entities have no optimised forms
    // This switch is global and not tied to a library. It has to be turned on again below, or the
    // strict lookup of fast3 at the end would find nothing.
    libinfoSetAutoOptimizedSecondaries(0);
    EXPECT_EQ(libinfoFindUnit(l, "mod", "fast2"), nullptr);
    libinfoSetAutoOptimizedSecondaries(1);
    EXPECT_EQ(libinfoFindUnitStrict(l, "mod", ""), mod);
    // The strict lookup compares the primary's name with its case, so MOD finds no module and no
    // form is made. With the right case it still makes fast3 on demand.
    EXPECT_EQ(libinfoFindUnitStrict(l, "MOD", "fast3"), nullptr);
    EXPECT_EQ(nameOf(libinfoFindUnitStrict(l, "mod", "fast3")), "q:fast3");
}

TEST_F(LibinfoUnits, InstanceCopies)
{
    LibInfo* l = lib("w", "Etop\nArtl\nFt.vhd\nCcfg\nFc.vhd\n");
    LibUnit* rtl = libinfoFindUnit(l, "top", "rtl");
    LibUnit* copy = libinfoFindInstance(l, "top", "rtl", 2, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, rtl);
    EXPECT_EQ(copy->instance, 2);
    // The pointers themselves are equal: the copy shares the property list and does not own a
    // second one. A change made to the cells through one unit is therefore seen through the other.
    EXPECT_EQ(copy->properties, rtl->properties);
    EXPECT_EQ(libinfoLastSharedList(), rtl->properties);
    // Asking again for instance 2 must return the copy already made and not add another.
    EXPECT_EQ(libinfoFindInstance(l, "top", "rtl", 2, 0), copy);
    EXPECT_EQ(libinfoFindInstance(l, "top", "rtl", 0, 0), rtl);  // instance copies are not found by name
    // A copy needs an existing unit to be made from, so an unknown architecture gives null.
    EXPECT_EQ(libinfoFindInstance(l, "top", "none", 2, 0), nullptr);
    LibUnit* cfg = libinfoFindUnit(l, "cfg", nullptr);
    // A unit without a secondary is copied as a primary. The name is matched without case, so CFG
    // and cfg lead to the same instance 3, while the plain lookup at the end still returns the
    // original.
    LibUnit* c3 = libinfoFindInstance(l, "CFG", nullptr, 3, 0);
    ASSERT_NE(c3, nullptr);
    EXPECT_NE(c3, cfg);
    EXPECT_EQ(c3->kind, 'C');
    EXPECT_EQ(c3->instance, 3);
    EXPECT_EQ(c3->properties, cfg->properties);
    EXPECT_EQ(libinfoFindInstance(l, "cfg", nullptr, 3, 0), c3);
    EXPECT_EQ(libinfoFindUnit(l, "cfg", nullptr), cfg);
}

TEST_F(LibinfoUnits, RegisterDeleteAndPackagesFirst)
{
    LibInfo* l = lib("w", "EA\nXX1\nEB\nXX2\n");
    std::vector<std::string> order;
    for (LibUnit* u = libinfoPackagesFirst(l); u; u = u->next)
        order.push_back(u->name);
    // Packages come before the other units, and within each group the unit loaded last comes
    // first: X2 before X1, then B before A.
    EXPECT_EQ(order, (std::vector<std::string>{"X2", "X1", "B", "A"}));
    // A homonym takes the tree's place of a deleted unit.
    LibInfo* h = lib("h", "vFoo\nEfoo\n");
    // Both Foo and foo match without case, and the one that also agrees in case, the entity, is
    // returned. The pointer must not be used after the delete below.
    LibUnit* front = libinfoFindUnit(h, "foo", nullptr);
    ASSERT_NE(front, nullptr);
    // Lists the primaries through the library's own walk. The names are sorted because the test
    // asks which units are there, not in what order they come.
    auto primaries = [](const LibInfo* in) {
        std::vector<std::string> names;
        for (LibUnit* u = libinfoFirstPrimary(in); u; u = libinfoNextPrimary(in, u))
            names.push_back(nameOf(u));
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(primaries(h), (std::vector<std::string>{"E:foo", "v:Foo"}));
    libinfoDeleteUnit(front);
    // Only the unit asked for leaves the primary list.
    EXPECT_EQ(primaries(h), std::vector<std::string>{"v:Foo"});
    // While both units existed FOO was ambiguous. With the entity gone only Foo matches, so the
    // same spelling now finds it.
    EXPECT_EQ(nameOf(libinfoFindUnit(h, "FOO", nullptr)), "v:Foo");
    libinfoDeleteUnit(libinfoFindUnit(h, "foo", nullptr));
    EXPECT_EQ(libinfoFindUnit(h, "foo", nullptr), nullptr);
    EXPECT_TRUE(primaries(h).empty());
    EXPECT_TRUE(libinfoIsEmpty(h));
}

TEST_F(LibinfoUnits, CopyBetweenLibraries)
{
    // The same unit names stand in both libraries with different source files, so the LIB_SOURCE
    // value tells which library a unit's contents came from.
    LibInfo* from = lib("from", "Etop\nFnew.vhd\nAnew_arch\nFarch.vhd\n");
    LibInfo* to = lib("to", "Etop\nFold.vhd\nAkept\nAnew_arch\nFstale.vhd\n");
    LibUnit* arch = libinfoFindUnit(from, "top", "new_arch");
    libinfoCopyUnit(to, arch);
    LibUnit* copied = libinfoFindUnit(to, "top", "new_arch");
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(libinfoUnitProperty(copied, LIB_SOURCE), "arch.vhd");
    EXPECT_EQ(copied->library, to);
    // The old secondary of that name is replaced where it stood.
    EXPECT_EQ(nameOf(libinfoFindUnit(to, "top", nullptr)->firstSecondary), "A:kept");
    EXPECT_EQ(nameOf(libinfoFindUnit(to, "top", nullptr)->firstSecondary->next), "A:new_arch");
    // Copying the primary replaces it and keeps the target's secondaries.
    libinfoCopyUnit(to, libinfoFindUnit(from, "top", nullptr));
    // The primary is looked up again because the copy replaced the old one. The check on kept
    // below shows that secondaries of the target are moved over to the new primary.
    LibUnit* top = libinfoFindUnit(to, "top", nullptr);
    EXPECT_STREQ(libinfoUnitProperty(top, LIB_SOURCE), "new.vhd");
    EXPECT_EQ(top->library, to);
    EXPECT_EQ(libinfoFindUnit(to, "top", "kept")->primary, top);
    // The copied properties live in the target library.
    EXPECT_TRUE(libinfoHasProperty(&to->trie, LIB_SOURCE, "new.vhd"));
    // A library that lacks the primary gets one made from the source.
    LibInfo* empty = lib("empty", "");
    libinfoCopyUnit(empty, arch);
    // Only the architecture was passed in. Its entity is found through the source library and
    // copied as well, which is why top carries new.vhd here.
    EXPECT_NE(libinfoFindUnit(empty, "top", "new_arch"), nullptr);
    EXPECT_STREQ(libinfoUnitProperty(libinfoFindUnit(empty, "top", nullptr), LIB_SOURCE), "new.vhd");
    libinfoCopyUnit(from, arch);  // already there: nothing happens
    EXPECT_EQ(libinfoFindUnit(from, "top", "new_arch"), arch);
}

TEST_F(LibinfoUnits, PropertyListEditing)
{
    // D lines are dependencies, F the source file, G a DPI function and V the version. The two
    // dependencies stand apart so that the searches have to skip other codes between them.
    LibInfo* l = lib("w", "Etop\nDwork.a\nFt.vhd\nDwork.b\nGdpi\nVv1\n");
    LibUnit* top = libinfoFindUnit(l, "top", nullptr);
    EXPECT_EQ(libinfoUnitCountProperty(top, LIB_DEPENDS), 2);
    // Positions count from 0 among the properties of that code only, so 1 is work.b although other
    // lines stand between the two.
    EXPECT_STREQ(libinfoNthProperty(top, LIB_DEPENDS, 1), "work.b");
    EXPECT_EQ(libinfoUnitPropertyIndex(top, LIB_DEPENDS, "work.b"), 1);
    EXPECT_EQ(libinfoUnitPropertyIndex(top, LIB_DEPENDS, "work.c"), -1);
    // The text may match anywhere in the value, here inside work.a, but only among properties of
    // the given code.
    EXPECT_TRUE(libinfoUnitPropertyContains("rk.a", top, LIB_DEPENDS));
    EXPECT_FALSE(libinfoUnitPropertyContains("rk.a", top, LIB_SOURCE));
    // A null cell starts the search at the head of the list. Passing the cell found last continues
    // behind it, which is how callers step through repeated codes.
    LibPropertyCell* c = libinfoUnitNextPropertyCell(top, nullptr, LIB_DEPENDS);
    EXPECT_STREQ(libinfoPropertyValue(c->property), "work.a");
    EXPECT_STREQ(libinfoPropertyValue(libinfoUnitNextPropertyCell(top, c, LIB_DEPENDS)->property), "work.b");
    // Replacing in place, and prepending when absent.
    libinfoSetProperty(l, &top->properties, LIB_SOURCE, "u.vhd");
    EXPECT_STREQ(libinfoNthProperty(top, LIB_SOURCE, 0), "u.vhd");
    // The old value had its only reference in this unit, so replacing it must also take t.vhd out
    // of the library's trie.
    EXPECT_FALSE(libinfoHasProperty(&l->trie, LIB_SOURCE, "t.vhd"));
    libinfoSetIntProperty(l, &top->properties, LIB_PROTECTED_DU, 1);
    EXPECT_EQ(libinfoUnitIntProperty(top, LIB_PROTECTED_DU), 1);
    int64_t v = 0;
    EXPECT_TRUE(libinfoUnitGetIntProperty(top, LIB_PROTECTED_DU, &v));
    EXPECT_FALSE(libinfoUnitGetIntProperty(top, LIB_LINE, &v));
    // Dependencies come out last-found first; the strip keeps only the kept codes.
    LibPropertyCell* deps = libinfoUnitTakeDependencies(top);
    ASSERT_NE(deps, nullptr);
    EXPECT_STREQ(libinfoPropertyValue(deps->property), "work.b");
    EXPECT_STREQ(libinfoPropertyValue(deps->next->property), "work.a");
    // The dependency cells were moved out of the unit, not copied. They belong to the caller now,
    // who has to release them with the library whose trie holds the properties.
    EXPECT_EQ(libinfoUnitCountProperty(top, LIB_DEPENDS), 0);
    libinfoReleaseList(l, deps);
    libinfoUnitStripProperties(top);
    EXPECT_EQ(libinfoUnitFindProperty(top, LIB_DPI_FUNC), nullptr);
    EXPECT_NE(libinfoUnitFindProperty(top, LIB_VERSION), nullptr);
    EXPECT_NE(libinfoUnitFindProperty(top, LIB_PROTECTED_DU), nullptr);
    // Taking a code: the last one found is handed over, the others released.
    LibPropertyCell* list = nullptr;
    libinfoListPrependString(l, &list, LIB_LINE, "1");
    libinfoListPrependString(l, &list, LIB_LINE, "2");
    // Prepending "1" and then "2" makes the list 2, 1, so the last one found is "1". It is handed
    // over with its reference, and the caller has to release it.
    LibProperty* taken = libinfoListTake(l, &list, LIB_LINE);
    EXPECT_EQ(list, nullptr);
    EXPECT_STREQ(libinfoPropertyValue(taken), "1");
    EXPECT_FALSE(libinfoHasProperty(&l->trie, LIB_LINE, "2"));
    libinfoRelease(l, taken);
    // Copies share properties with their counts raised.
    LibPropertyCell* copy = libinfoCopyPropertyList(top->properties);
    EXPECT_EQ(copy->property, top->properties->property);
    // One reference is the unit's and one the copied list's. Releasing the copy gives its
    // reference back and leaves the unit's properties usable.
    EXPECT_EQ(copy->property->refCount, 2);
    libinfoReleaseList(l, copy);
    libinfoUnitClearProperties(top);
    EXPECT_EQ(top->properties, nullptr);
}

TEST_F(LibinfoUnits, AddStringOnOldFormats)
{
    // K1 gives the library an old format, and the d line stands before the first unit, so the
    // source directory applies to the whole library and top inherits it.
    LibInfo* l = lib("old", "K1\ndsrc\nEtop\nVv1\n");
    LibUnit* top = libinfoFindUnit(l, "top", nullptr);
    // In this format a value the unit already has is not added again, so v1 stays single, and src
    // is not added beside the inherited one. From format 4 on the check is gone: the second v2
    // below brings the count to 3.
    libinfoUnitAddString(top, LIB_VERSION, "v1");
    libinfoUnitAddString(top, LIB_SOURCE_DIR, "src");
    EXPECT_EQ(libinfoUnitCountProperty(top, LIB_VERSION), 1);
    EXPECT_EQ(libinfoUnitCountProperty(top, LIB_SOURCE_DIR), 1);  // the inherited one
    libinfoUnitAddString(top, LIB_VERSION, "v2");
    EXPECT_EQ(libinfoUnitCountProperty(top, LIB_VERSION), 2);
    libinfoSetFormat(l, 4);
    libinfoUnitAddString(top, LIB_VERSION, "v2");
    EXPECT_EQ(libinfoUnitCountProperty(top, LIB_VERSION), 3);
    LibUnit* loose = libinfoCreateUnit("x", 'E');
    libinfoUnitAddString(loose, LIB_VERSION, "v");
    // The unit x belongs to no library, so adding a string to it reports 191. The list holds that
    // one number, so none of the earlier calls reported anything.
    EXPECT_EQ(captured().numbers, std::vector<int>{191});
}

TEST_F(LibinfoUnits, CachesAndLibraryRecords)
{
    std::string dir = library("c", "Etop\n");
    LibInfo* first = libinfoGetLibrary(dir.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(libinfoGetLibrary(dir.c_str()), first);
    EXPECT_EQ(libinfoLookupInfo((dir + "/").c_str()), nullptr);  // the key is the exact path
    // Unlike libinfoGetLibrary, this reads the file again and puts a new record in the cache. The
    // pointer in first is not used from here on.
    LibInfo* second = libinfoLoadLibrary(dir.c_str(), 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(libinfoGetLibrary(dir.c_str()), second);
    // The name "-" is refused by both calls, and no record is made.
    EXPECT_EQ(libinfoNewLibrary("-", 0), nullptr);
    EXPECT_EQ(libinfoLoadLibrary("-", 0), nullptr);
    EXPECT_EQ(libinfoGetLibrary(nullptr), nullptr);
    // A relative directory reaches the same cached record.
    EXPECT_EQ(libinfoGetLibrary("c"), second);
    EXPECT_STREQ(libinfoLibraryDirectory(second), dir.c_str());
    // A missing file: message 7 unless quiet.
    EXPECT_EQ(libinfoLoadLibrary(path("none").c_str(), 0), nullptr);
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
    EXPECT_NE(captured().errors.find("Failed to open info file \"" + path("none") + "/_info\" in read mode."),
              std::string::npos)
        << captured().errors;
    // Quiet loading is a global switch and not part of one load, so it is turned off again after
    // the call. The recorded numbers add up over the test, and the unchanged list {7} shows that
    // the second failure stayed silent.
    libinfoQuietLoad(1);
    EXPECT_EQ(libinfoLoadLibrary(path("none").c_str(), 1), nullptr);
    libinfoQuietLoad(0);
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
    // Scratch records: absolute only (191 otherwise, made all the same).
    LibInfo* scratch = libinfoNewScratchLibrary("/scratch/lib");
    EXPECT_STREQ(scratch->infoPath, "/scratch/lib/_info");
    EXPECT_EQ(libinfoLookupScratch("/scratch/lib"), scratch);
    EXPECT_NE(libinfoNewScratchLibrary("rel"), nullptr);
    EXPECT_EQ(captured().numbers, (std::vector<int>{7, 191}));
    libinfoFreeLibrary(scratch);
    EXPECT_EQ(libinfoLookupScratch("/scratch/lib"), nullptr);
    // Empties the caches, so pointers taken from them earlier, such as second, must not be used
    // any more. The directories on disk remain and can be loaded again.
    libinfoFreeAll();
    EXPECT_EQ(libinfoLookupInfo(dir.c_str()), nullptr);
    EXPECT_EQ(RBcount(libinfoCacheTree(0)), 0);
    // The locked flag and the flat settings are library properties.
    std::string locked = library("locked", "!s8c yes\n!i10d 8192\n!i10e 30\n!i10f 1000\n");
    EXPECT_TRUE(libinfoIsLocked(locked.c_str()));
    LibInfo* ll = libinfoGetLibrary(locked.c_str());
    // The three values come from the !i10d, !i10e and !i10f lines in that order. Setting the page
    // size afterwards replaces 8192 in the loaded record.
    EXPECT_EQ(libinfoFlatPageSize(ll), 8192);
    EXPECT_EQ(libinfoFlatPageDeletePercentage(ll), 30);
    EXPECT_EQ(libinfoFlatPageDeleteThreshold(ll), 1000);
    libinfoSetFlatPageSize(ll, 4096);
    EXPECT_EQ(libinfoFlatPageSize(ll), 4096);
    // The record for this directory was dropped by libinfoFreeAll, so the question is answered
    // from the _info on disk, which has no !s8c line.
    EXPECT_FALSE(libinfoIsLocked(dir.c_str()));
}

TEST_F(LibinfoUnits, ClientFieldsAndMarks)
{
    // A null name is stored as an empty text, so code that reads the name needs no null check.
    LibUnit* u = libinfoCreateUnit(nullptr, 'E');
    EXPECT_STREQ(u->name, "");
    libinfoUnitMarkSecond(u);
    libinfoUnitMarkFirst(u);
    EXPECT_EQ(libinfoUnitFirstMark(u), 0);
    EXPECT_EQ(libinfoUnitSecondMark(u), 1);
    libinfoUnitSetWord2(u, 42);
    libinfoUnitSetByte3(u, 300);
    EXPECT_EQ(libinfoUnitWord2(u), 42);
    // The field holds one byte, so 300 is cut to 300 - 256 = 44.
    EXPECT_EQ(libinfoUnitByte3(u), 44);
    libinfoUnitSetKind(u, LIB_VH_CONTEXT_DECL);
    // The kind is kept in a signed byte, where 163 becomes 163 - 256 = -93. Without the cast the
    // comparison with the plain constant would fail.
    EXPECT_EQ(libinfoUnitKind(u), static_cast<int8_t>(163));
    EXPECT_EQ(libinfoUnitKindOrZero(nullptr), 0);
    EXPECT_EQ(libinfoUnitInstanceOrZero(nullptr), 0);
}

}  // namespace
