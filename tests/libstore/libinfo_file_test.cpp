// Library information files: reading, writing as a fixed point, CRLF files, the sharing
// of long strings, protected names, damaged files, quillet files and the safe rewrite.
#include "libstore/libinfo_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/rbtree.h"
#include "platform/fault.h"
#include "libinfo_test_support.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_trie.h"

namespace {

using namespace ini_test;
using libinfo_test::LibInfoScratch;

// A record-by-record picture of a library: settings, library properties and every
// primary (tree order, homonyms in chain order) with its secondaries.
void dumpList(std::string& out, const LibPropertyCell* list)
{
    // The brackets make a stray blank or carriage return at the end of a text visible in a
    // comparison.
    for (const LibPropertyCell* c = list; c; c = c->next)
        out += "  [" + std::string(c->property->text) + "]\n";
}

// Z and R numbers do not appear in the result, so a library can be compared with its rewritten
// form even where the strings were numbered anew. Property lists keep their order, and a changed
// order counts as a difference.
std::string picture(const LibInfo* lib)
{
    std::string out = "m" + std::to_string(lib->maxNameLength) + " K" + std::to_string(lib->format) + " z" +
                      std::to_string(lib->libType) + "\n";
    dumpList(out, lib->properties);
    // Ordinary and spice units are kept in separate trees. A tree holds just the first unit of
    // each group of homonyms; the others are reached through nextHomonym, so the tree walk alone
    // would miss them.
    for (RBtree* tree : {lib->unitTree, lib->spiceTree}) {
        RBiter it;
        RBiter_init(&it, tree);
        while (auto* head = static_cast<LibUnit*>(RBiter_next(&it))) {
            for (LibUnit* u = head; u; u = u->nextHomonym) {
                out += std::string(1, char(u->kind)) + " " + u->name + "\n";
                dumpList(out, u->properties);
                for (LibUnit* s = u->firstSecondary; s; s = s->next) {
                    out += " " + std::string(1, char(s->kind)) + " " + s->name + "\n";
                    dumpList(out, s->properties);
                }
            }
        }
    }
    return out;
}

// The first character of a line is its code. Z1 defines string 1 and also uses it at that place,
// and a later R1 stands for the whole line, code included: here "o-93 -work work".
const char kSample[] =
    "m255\nK4\nz0\ncKestrow\nZ0 d/home/src\nEtop\nFsrc/top.vhd\nw1700000000\nZ1 o-93 -work work\n"
    "Artl\nR1\nAbeh\nFtb.vhd\nvcounter\nFcnt.v\n!i8a 0\nqfast1\nPpkg\nR1\nBpkg\n";

// The writer puts the primaries in tree order, so counter comes before pkg and top, and it numbers
// the strings anew in the order they are written. The options were string 1 in the sample and are
// string 2 here. Each primary ends with R0, the source directory it took from the library. A
// secondary does not repeat what it inherits: rtl shows its own options but no source line.
const char kSampleWritten[] =
    "m255\nK4\nz0\ncKestrow\nZ0 d/home/src\n"
    "vcounter\nZ1 Fcnt.v\n!i8a 0\nR0\nqfast1\n"
    "Ppkg\nZ2 o-93 -work work\nR0\nBpkg\n"
    "Etop\nZ3 Fsrc/top.vhd\nZ4 w1700000000\nR2\nR0\nArtl\nR2\nAbeh\nFtb.vhd\n";

// Puts a carriage return before each line feed and changes nothing else, so a last line without an
// end stays without one.
std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The tests follow a library from text to record and back. The written bytes are read from disk,
// from _quillet or _info as the flag in the record says, so a check covers what was really stored.
class LibinfoFile : public LibInfoScratch {
protected:
    // Writes the library and returns the file's bytes.
    std::string written(LibInfo* lib)
    {
        // This cannot be an ASSERT, since those return without a value and the method returns a
        // string. After a failure the old bytes of the file are read.
        EXPECT_EQ(libinfoWriteLibrary(lib), 0);
        return read_file(std::string(lib->directory) + (lib->quillet ? "/_quillet" : "/_info"));
    }
};

TEST_F(LibinfoFile, SampleReadsIntoUnitsAndWritesItsGrammar)
{
    std::string dir = library("work", kSample);
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    // The three state bits together make up 7, so all of them have to be set after a load.
    EXPECT_EQ(lib->state & (LIBINFO_STATE_READ | LIBINFO_STATE_LOADED | LIBINFO_STATE_WRITABLE), 7u);
    EXPECT_STREQ(libinfoLibraryProperty(lib, LIB_INFO_VENDOR), "Kestrow");
    LibUnit* top = libinfoFindUnit(lib, "top", nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->kind, 'E');
    EXPECT_EQ(top->fromFile, 1);
    LibUnit* rtl = libinfoFindUnit(lib, "top", "rtl");
    ASSERT_NE(rtl, nullptr);
    EXPECT_EQ(rtl->primary, top);
    // rtl inherits its source from top: the same property, shared.
    EXPECT_EQ(libinfoUnitFindProperty(rtl, LIB_SOURCE), libinfoUnitFindProperty(top, LIB_SOURCE));
    EXPECT_STREQ(libinfoUnitProperty(rtl, LIB_OPTIONS), "-93 -work work");
    EXPECT_STREQ(libinfoUnitProperty(libinfoFindUnit(lib, "top", "beh"), LIB_SOURCE), "tb.vhd");
    // Every primary without a source directory takes the library's.
    EXPECT_STREQ(libinfoUnitProperty(top, LIB_SOURCE_DIR), "/home/src");
    // The pointers are compared, not the texts: the unit refers to the library's own property and
    // has no copy of it.
    EXPECT_EQ(libinfoUnitFindProperty(top, LIB_SOURCE_DIR), libinfoListFind(lib->properties, LIB_SOURCE_DIR));
    EXPECT_EQ(libinfoUnitIntProperty(libinfoFindUnit(lib, "counter", nullptr), LIB_PROTECTED_DU), 0);

    std::string first = written(lib);
    EXPECT_EQ(first, kSampleWritten);
    // Reading the written form and writing it again must give the same bytes, so a library does
    // not change from one save to the next.
    LibInfo* again = load(dir);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(written(again), first);
}

TEST_F(LibinfoFile, CrlfFilesReadLikeLfFiles)
{
    std::string lf = library("lf", kSample);
    std::string cr = library("cr", crlf(kSample));
    // The picture is turned into a string before the second library is loaded, so the comparison
    // does not depend on the first record any longer.
    std::string a = picture(load(lf));
    std::string b = picture(load(cr));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.find('\r'), std::string::npos);
    // A carriage return elsewhere is text, and a last line without its end is a record.
    std::string odd = library("odd", "Etop\nFa\rb.vhd\r\nVv1\r");
    // The return inside the source name stays. The one before the line feed is dropped, and so is
    // the one that ends the file without a line feed, which leaves "v1".
    LibInfo* lib = load(odd);
    ASSERT_NE(lib, nullptr);
    LibUnit* top = libinfoFindUnit(lib, "top", nullptr);
    EXPECT_STREQ(libinfoUnitProperty(top, LIB_SOURCE), "a\rb.vhd");
    EXPECT_STREQ(libinfoUnitProperty(top, LIB_VERSION), "v1");
    // The hash runs over the code letter as well as the value: F and the seven characters of the
    // name make 8 bytes.
    EXPECT_EQ(libinfoUnitFindProperty(top, LIB_SOURCE)->hash, libinfoHashBytes(0, "Fa\rb.vhd", 8));
}

TEST_F(LibinfoFile, WriterIsAFixedPointForArbitraryInput)
{
    // Units out of order, homonyms, extended kinds, the spice tree, integer and extended
    // string codes, errant records and long lines.
    std::string longValue(20000, 'L');
    // The value of 20000 characters occurs in two units, ctx and \zeta, to try both long lines and
    // sharing.
    std::string text =
        "K3\ncVendor\n!s112 1.0\n!i10d 4096\nzjunk-ignored\n"
        "vFoo\nFfoo.v\nEfoo\nFfoo.vhd\nAa1\n!x99 bad\n^#ctx\nF" +
        longValue +
        "\n~spice1\nFs.sp\n~spice1\nqopt\nXpkgv\n6fast\n$ext\nP\\esc\\\nB\\esc\\\n"
        "Ezeta\nF" +
        longValue + "\no-x\n^\"newsec\n";
    std::string dir = library("any", text);
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->format, 3);
    EXPECT_EQ(lib->libType, 0);  // "junk-ignored" reads as 0
    // The page size and the version come from the !i10d and !s112 records at the head of the file,
    // before the first unit.
    EXPECT_EQ(libinfoFlatPageSize(lib), 4096);
    EXPECT_STREQ(libinfoFlatVersion(lib), "1.0");
    std::string before = picture(lib);
    std::string first = written(lib);
    LibInfo* again = load(dir);
    ASSERT_NE(again, nullptr);
    // The first rewrite may reorder and renumber the file, so its bytes are not compared with the
    // input, only the picture is. The second rewrite has no such freedom.
    EXPECT_EQ(picture(again), before);
    std::string second = written(again);
    EXPECT_EQ(second, first);
    // Foo and foo stay one chain in file order; the long string is written once.
    EXPECT_LT(first.find("vFoo\n"), first.find("Efoo\n"));
    // Finding the same position from the front and from the back means a single occurrence; the
    // other unit has to use a reference.
    EXPECT_EQ(first.find(longValue), first.rfind(longValue));
    EXPECT_EQ(first.find("!x99"), std::string::npos);  // unreadable records are dropped
}

TEST_F(LibinfoFile, SharingRulesOfTheWriter)
{
    struct Case {
        const char* format;
        const char* value;
        const char* expected;
    };
    // Sharing depends on the length of the value and on the format. The three characters of "abc"
    // are written out twice, while "abcd" becomes Z0 at its first use and R0 at the next. Format 1
    // writes even "abcd" out each time, because Z and R are used from format 2 on.
    const Case cases[] = {
        {"4", "abc", "Ea\nFabc\nEb\nFabc\n"},
        {"4", "abcd", "Ea\nZ0 Fabcd\nEb\nR0\n"},
        {"2", "abcd", "Ea\nZ0 Fabcd\nEb\nR0\n"},
        {"1", "abcd", "Ea\nFabcd\nEb\nFabcd\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string dir = library("s" + std::to_string(n++), std::string("K") + c.format + "\nEa\nF" +
                                                                 c.value + "\nEb\nF" + c.value + "\n");
        LibInfo* lib = load(dir);
        ASSERT_NE(lib, nullptr);
        // The input has neither an m nor a z record; the writer adds both with their defaults.
        EXPECT_EQ(written(lib), std::string("m255\nK") + c.format + "\nz0\n" + c.expected)
            << c.format << c.value;
    }
}

TEST_F(LibinfoFile, HeaderDefaults)
{
    // A missing record takes its default, so an empty file is a valid empty library. When a record
    // is repeated the last one counts: m40 followed by m80 gives 80.
    const std::pair<const char*, std::string> cases[] = {
        {"m255\nK4\nz0\n", "m255 K4 z0\n"},
        {"", "m255 K4 z0\n"},
        {"z2\n", "m255 K4 z2\n"},
        {"m40\nm80\nK2\n", "m80 K2 z0\n"},
        {"m255\r\nK4\r\nz0\r\n", "m255 K4 z0\n"},
    };
    int n = 0;
    for (const auto& [text, expected] : cases) {
        LibInfo* lib = load(library("h" + std::to_string(n++), text));
        ASSERT_NE(lib, nullptr) << text;
        EXPECT_EQ(picture(lib), expected) << text;
        // Header records alone do not make a library count as filled.
        EXPECT_TRUE(libinfoIsEmpty(lib));
    }
    EXPECT_TRUE(captured().numbers.empty());
}

TEST_F(LibinfoFile, DamagedFilesNeverCrash)
{
    // messages holds the exact numbers in the order they are printed, so the lone caret must give
    // 191 first and 7 after it. A case may load and still have a message: an unreadable extended
    // code is reported and dropped, and the unit around it stays.
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        std::vector<int> messages;
    };
    // A file that does not read is reported (7) unless its format was (42).
    const std::vector<Case> cases = {
        {"too new format", "m255\nK5\nz0\nEtop\n", false, {42}},
        {"secondary first", "m255\nK4\nz0\nAarch\nEtop\n", false, {7}},
        {"kind-4 record", "Etop\n^Aodd\n", false, {7}},
        {"lone caret", "^\n", false, {191, 7}},
        {"undefined reference", "Etop\nR0\n", false, {7}},
        {"reference beyond the table", "Etop\nR4000000000\n", false, {7}},
        {"reference without number", "Etop\nR\n", false, {7}},
        {"huge definition", "Z99999999999 dxxxx\nEtop\n", false, {7}},
        {"definition beyond the file", "Z500 dxxxx\nEtop\nR500\n", false, {7}},
        {"bad extended code", "Etop\n!i8g 3\n", true, {191}},
        {"extended code without blank", "Etop\n!s8a\n", true, {191}},
        {"cut in a line", "m255\nK4\nz0\nEtop\nFsrc/to", true, {}},
        {"cut after Z", "Etop\nZ", true, {}},
        {"cut inside Z", "Etop\nZ3", true, {}},
        {"empty lines", "\n\nEtop\n\n", true, {}},
        {"errant property", "Etop\n!q1 x\nFa\n", true, {}},
        {"protected name not Base64", "E!!bad!!\n!i8a 32\n", true, {}},
        {"binary bytes", std::string("Etop\nF\xff\xfe\x00x\n", 11), true, {}},
    };
    // The counter names the directories d0, d1 and so on in table order. The lookup of d16 after
    // the loop relies on this: it is the row "protected name not Base64", so a row added above it
    // would shift the number.
    int n = 0;
    for (const Case& c : cases) {
        // Captured messages add up, so they are cleared for every case. Otherwise the comparison
        // would also see those of the rows before.
        captured() = Captured{};
        std::string dir = library("d" + std::to_string(n++), c.text);
        LibInfo* lib = load(dir);
        EXPECT_EQ(lib != nullptr, c.loads) << c.name;
        EXPECT_EQ(captured().numbers, c.messages) << c.name;
        // A failed load must leave no half-read record behind for a later lookup to find.
        EXPECT_EQ(libinfoLookupInfo(dir.c_str()) != nullptr, c.loads) << c.name;
        // Whatever was accepted from a damaged file also has to be in a state that can be written.
        if (lib) {
            EXPECT_EQ(libinfoWriteLibrary(lib), 0) << c.name;
        }
    }
    // The format message names the directory and both versions.
    captured() = Captured{};
    std::string dir = library("k5", "K5\n");
    EXPECT_EQ(load(dir), nullptr);
    EXPECT_NE(captured().errors.find("** Error"), std::string::npos) << captured().errors;
    EXPECT_NE(captured().errors.find("Unsupported design library format version for \"" + dir +
                                     "\" (version 5 found, expecting <=4)."),
              std::string::npos)
        << captured().errors;
    // A protected name that does not decode gives an empty name.
    LibInfo* lib = libinfoLookupInfo(path("d16").c_str());
    ASSERT_NE(lib, nullptr);
    // The unit is kept although its name is lost; only the name becomes empty.
    ASSERT_NE(lib->firstPrimary, nullptr);
    EXPECT_STREQ(lib->firstPrimary->name, "");
}

TEST_F(LibinfoFile, ProtectedNamesAreEncryptedOnceAndKept)
{
    // The value 1 of !i8a marks the name as protected but with no seed drawn yet. The first write
    // draws one, stores it in the property and puts the encrypted name in the file.
    std::string dir = library("p", "Esecret_entity\n!i8a 1\nFs.vhd\nArtl\n");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    LibUnit* unit = libinfoFindUnit(lib, "secret_entity", nullptr);
    ASSERT_NE(unit, nullptr);
    std::string first = written(lib);
    EXPECT_EQ(first.find("secret_entity"), std::string::npos) << first;
    int64_t seed = libinfoUnitIntProperty(unit, LIB_PROTECTED_DU);
    EXPECT_GT(seed, 1);
    EXPECT_EQ(seed % 16, 0);
    // Only the file has the encrypted form; the record in memory keeps the plain name, so lookups
    // go on working after a write.
    EXPECT_STREQ(unit->name, "secret_entity");
    LibInfo* again = load(dir);
    ASSERT_NE(again, nullptr);
    LibUnit* back = libinfoFindUnit(again, "secret_entity", "rtl");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(libinfoUnitIntProperty(back->primary, LIB_PROTECTED_DU), seed);
    // The seed read back is above 1 and is used again, so the cipher text stays the same. A new
    // seed at each write would change the file every time.
    EXPECT_EQ(written(again), first);
    // Under another key the stored text no longer decrypts to the name.
    const unsigned char key[16] = {9};
    libinfoSetNameKey(key);
    // A wrong key does not make the load fail. The library is read as usual, but the unit can no
    // longer be found under its real name.
    LibInfo* other = load(dir);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(libinfoFindUnit(other, "secret_entity", nullptr), nullptr);
    // The key applies to the library code as a whole and not to one record, so it has to be put
    // back.
    libinfoSetNameKey(nullptr);
}

TEST_F(LibinfoFile, UnitsMadeInMemoryAreWritten)
{
    std::string dir = library("mem", "");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    // With two nulls the insertion point is the start of the library. The calls below depend on
    // their order: each new unit goes after the last one, so the secondary fast lands under m, the
    // primary made just before it.
    libinfoSetInsertionPoint(lib, nullptr, nullptr);
    LibUnit* ctx = libinfoNewPrimaryAfter(LIB_VH_CONTEXT_DECL, "ctx");
    libinfoRegisterUnit(lib, ctx);
    LibUnit* mod = libinfoNewPrimaryAfter('v', "m");
    libinfoRegisterUnit(lib, mod);
    // Prepending puts the newest property first, which is why the file shows !i119 above the
    // source although the source was added earlier.
    libinfoUnitPrependString(mod, LIB_SOURCE, "m.v");
    libinfoUnitPrependInt(mod, LIB_PARTIALLY_PROTECTED_DU, 3);
    libinfoNewSecondaryAfter('q', "fast");
    libinfoLibraryPrependString(lib, LIB_INFO_VENDOR, "Kestrow Builtin Library");
    libinfoSetDirty(lib, 1);
    // The flag was set with 1 but reads back as -1, so callers must test it for non-zero and not
    // compare it with 1.
    EXPECT_EQ(libinfoIsDirty(lib), -1);
    // Only the dirty mark leads to the write here, and a successful write clears it.
    libinfoFlushAll();
    EXPECT_EQ(libinfoIsDirty(lib), 0);
    EXPECT_EQ(read_file(dir + "/_info"),
              "m255\nK4\nz0\ncKestrow Builtin Library\n^#ctx\nvm\n!i119 3\nFm.v\nqfast\n");
    LibInfo* again = load(dir);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(libinfoIsBuiltinLibrary(again), 1);
    EXPECT_EQ(libinfoFindUnit(again, "ctx", nullptr)->kind, LIB_VH_CONTEXT_DECL);
}

TEST_F(LibinfoFile, RewriteKeepsModeAndNeverTruncates)
{
    std::string dir = library("rw", kSample);
    // Mode 0640 is unlike the usual 0644 or the 0600 of a new temporary file, so it can only come
    // out right if it is carried over from the old file.
    ASSERT_EQ(::chmod((dir + "/_info").c_str(), 0640), 0);
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(libinfoWriteLibrary(lib), 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/_info").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::system(("test $(ls -a '" + dir + "' | wc -l) -eq 3").c_str()), 0);
    // New data that cannot be flushed never replaces the old file, and goes away.
    {
        std::string before = read_file(dir + "/_info");
        struct stat old {};
        ASSERT_EQ(::stat((dir + "/_info").c_str(), &old), 0);
        captured() = Captured{};
        // The next fsync is made to fail with EIO. The new data must then be given up before it
        // takes the place of the old file, and its temporary file must be removed.
        plat_fault_set(PlatOp::fsync, EIO);
        EXPECT_EQ(libinfoWriteLibrary(lib), -1);
        EXPECT_EQ(captured().numbers, std::vector<int>{7});
        EXPECT_EQ(read_file(dir + "/_info"), before);
        ASSERT_EQ(::stat((dir + "/_info").c_str(), &st), 0);
        // Equal contents could also come from a fresh copy; the same inode number shows that the
        // file was not replaced.
        EXPECT_EQ(st.st_ino, old.st_ino) << "the old file itself stays in place";
        EXPECT_EQ(std::system(("test $(ls -a '" + dir + "' | wc -l) -eq 3").c_str()), 0);
    }
    // A directory that cannot take a new file: message 7, the old file intact.
    if (geteuid() != 0) {
        std::string before = read_file(dir + "/_info");
        ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
        captured() = Captured{};
        EXPECT_EQ(libinfoWriteLibrary(lib), -1);
        EXPECT_EQ(captured().numbers, std::vector<int>{7});
        EXPECT_NE(captured().errors.find("info file \"" + dir + "/_info\" in write mode"), std::string::npos)
            << captured().errors;
        EXPECT_EQ(read_file(dir + "/_info"), before);
        ::chmod(dir.c_str(), 0755);
        // A read-only file in a writable directory stays as it is.
        ASSERT_EQ(::chmod((dir + "/_info").c_str(), 0440), 0);
        // Replacing a file by renaming needs write permission on the directory alone, so the
        // system would allow it here. The write permission of the file itself has to be checked
        // separately.
        EXPECT_EQ(libinfoWriteLibrary(lib), -1);
        // Nothing was cleared since the last failure, so the list holds one 7 from each of the
        // two.
        EXPECT_EQ(captured().numbers, (std::vector<int>{7, 7}));
        EXPECT_EQ(read_file(dir + "/_info"), before);
    }
}

TEST_F(LibinfoFile, QuilletFileIsMadeOnlyAfterInfoWasRead)
{
    std::string dir = library("q", "m300\nK3\nz0\nEtop\n");
    // The library exists on disk but has not been loaded yet. The call must refuse and must not
    // leave a new file behind.
    EXPECT_EQ(libinfoOpenQuillet(dir.c_str()), nullptr);
    EXPECT_FALSE(exists(dir + "/_quillet"));
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
    ASSERT_NE(load(dir), nullptr);
    LibInfo* q = libinfoOpenQuillet(dir.c_str());
    ASSERT_NE(q, nullptr);
    // The new file takes its format, K3, from the library that was read, but its name length is
    // the default 255 and not the 300 of _info.
    EXPECT_EQ(read_file(dir + "/_quillet"), "m255\nK3\ncKestrow\n");
    EXPECT_EQ(q->quillet, 1);
    // A second open returns the cached record, the same one that the lookup finds.
    EXPECT_EQ(libinfoOpenQuillet(dir.c_str()), q);
    EXPECT_EQ(libinfoLookupLibrary(dir.c_str(), 1, 1), q);
    // Quillet records are cached apart and written to their own file.
    libinfoLibraryPrependString(q, LIB_QUILLET_OPTIONS, "-x");
    ASSERT_EQ(libinfoWriteLibrary(q), 0);
    // The writer adds the z record, which the newly made file did not have, and the prepended
    // option comes before the vendor line.
    EXPECT_EQ(read_file(dir + "/_quillet"), "m255\nK3\nz0\n!s90 -x\ncKestrow\n");
    EXPECT_EQ(read_file(dir + "/_info"), "m300\nK3\nz0\nEtop\n");
}

}  // namespace
