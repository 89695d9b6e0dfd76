// The script archive's byte layout: writer against hand-built bytes, reader checks on
// damaged images.
#include "base/trofs_archive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Pins the archive format from both sides: builders put images together byte by byte, the writer
// must reproduce one exactly, and the reader must serve a written archive and refuse damaged ones
// with a fixed reason. The builders use nothing of the writer, so a layout change has to be made
// here as well. Tests that need files work below a directory from scratch, which returns the
// parent of the directory it was asked to create, and remove it at their end.
fs::path scratch(const std::string& name)
{
    static int serial = 0;
    fs::path dir = fs::temp_directory_path() /
                   ("trofs_archive_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(dir);
    fs::create_directories(dir / name);
    return dir;
}

void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the caller goes on.
    std::ofstream(p, std::ios::binary) << text;
}

// Appends the lowest bytes of v, lowest first: 0x0102 in 2 bytes becomes 02 01. bytes must not
// exceed 8, as a shift by 64 is undefined.
void le(std::string& s, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(char((v >> (8 * i)) & 0xff));
}

// Gives 24 fixed bytes and then the name without a terminator. Nothing is validated, so the damage
// cases can build entries that break the rules.
std::string entry(int kind, uint32_t parent, uint64_t offset, uint64_t size, const std::string& name)
{
    std::string e;
    le(e, kind, 1);
    le(e, 0, 1);
    le(e, name.size(), 2);
    le(e, parent, 4);
    le(e, offset, 8);
    le(e, size, 8);
    return e + name;
}

// The header takes 32 bytes: version at 8, count at 12, table size at 16, data size at 24. count
// is separate from the table so that a test can make them disagree.
std::string image(uint32_t count, const std::string& table, const std::string& data)
{
    std::string s = "QZTTROFS";
    le(s, 1, 4);
    le(s, count, 4);
    le(s, table.size(), 8);
    le(s, data.size(), 8);
    return s + table + data;
}

// The tree {a/, a/x = "hello", b.tcl = "set v 7"} by hand, in the writer's sorted order.
std::string hand_built()
{
    // A parent is an index into this table, or 0xFFFFFFFF at the top level, so x names entry 0,
    // which is a. Offsets count from the start of the data area: b.tcl begins at 5, right after
    // hello.
    const std::string table =
        entry(1, 0xFFFFFFFF, 0, 0, "a") + entry(2, 0, 0, 5, "x") + entry(2, 0xFFFFFFFF, 5, 7, "b.tcl");
    return image(3, table, "helloset v 7");
}

}  // namespace

TEST(TrofsArchive, WriterMatchesDocumentedLayout)
{
    const fs::path dir = scratch("tree");
    write_file(dir / "tree/a/x", "hello");
    write_file(dir / "tree/b.tcl", "set v 7");
    std::string built, error;
    ASSERT_TRUE(trofs_archive_build((dir / "tree").string(), &built, &error)) << error;
    EXPECT_EQ(built, hand_built());
    EXPECT_EQ(trofs_archive_check(built), "");
    fs::remove_all(dir);
}

TEST(TrofsArchive, OpenFindAndRead)
{
    const fs::path dir = scratch("tree");
    write_file(dir / "tree/a/x", "hello");
    write_file(dir / "tree/a/empty", "");
    write_file(dir / "tree/b.tcl", "set v 7");
    const std::string archive = (dir / "t.fs").string();
    std::string error;
    ASSERT_TRUE(trofs_archive_write((dir / "tree").string(), archive, &error)) << error;
    EXPECT_FALSE(fs::exists(archive + ".new"));
    auto a = TrofsArchive::open(archive, &error);
    ASSERT_TRUE(a) << error;

    struct Case {
        const char* path;
        bool exists;
        bool dir;
        const char* contents;
    };
    // Lookup drops "." parts, doubled slashes and a trailing slash, but keeps case and finds
    // nothing below a file. Null contents mean the text is not compared.
    const Case cases[] = {
        {"a/x", true, false, "hello"},     {"./a//x", true, false, "hello"}, {"a/empty", true, false, ""},
        {"b.tcl", true, false, "set v 7"}, {"a", true, true, nullptr},       {"a/", true, true, nullptr},
        {"a/y", false, false, nullptr},    {"x", false, false, nullptr},     {"a/x/z", false, false, nullptr},
        {"A/x", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int64_t i = a->find(c.path);
        // Must stop the test on a mismatch, since a negative index would otherwise reach entry and
        // read below.
        ASSERT_EQ(i >= 0, c.exists);
        if (!c.exists)
            continue;
        EXPECT_EQ(a->entry(uint32_t(i)).kind == TrofsKind::directory, c.dir);
        std::string text;
        EXPECT_EQ(a->read(uint32_t(i), &text), !c.dir);
        if (c.contents) {
            EXPECT_EQ(text, c.contents);
        }
    }
    // The root has no entry of its own, so this result is a marker and not an index.
    EXPECT_EQ(a->find(""), kTrofsRootParent);
    ASSERT_EQ(a->root_children().size(), 2u);
    EXPECT_EQ(a->entry(a->root_children()[0]).name, "a");
    EXPECT_EQ(a->entry(uint32_t(a->find("a"))).children.size(), 2u);
    fs::remove_all(dir);
}

TEST(TrofsArchive, DamagedImagesAreRefused)
{
    const std::string good = hand_built();
    const std::string table = entry(1, 0xFFFFFFFF, 0, 0, "a") + entry(2, 0, 0, 5, "x");
    // Overwrites bytes in place and keeps the length, so a patched image gets past the size check
    // unless the patch hits an earlier field or a size itself.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    std::string huge8;
    le(huge8, 0x8000000000000000ull, 8);
    std::string huge4;
    le(huge4, 0x7fffffff, 4);
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // Each image must fail at the check its reason names, so it has to pass the earlier ones. In
    // "count above table" the two entries take 50 bytes, less than the 72 that three need at 24
    // each, so the count is refused at once. With 30-character names two entries take 108 bytes,
    // the count passes, and the table runs out at the third entry.
    const Case cases[] = {
        {"empty", "", "not a trofs archive"},
        {"short header", good.substr(0, 20), "not a trofs archive"},
        {"magic", patched(0, "QZTTROFX"), "not a trofs archive"},
        {"version", patched(8, std::string("\2", 1)), "unsupported archive version"},
        {"trailing byte", good + "!", "archive size does not match its header"},
        {"cut data", good.substr(0, good.size() - 1), "archive size does not match its header"},
        {"huge table size", patched(16, huge8), "archive size does not match its header"},
        {"huge data size", patched(24, huge8), "archive size does not match its header"},
        {"huge count", patched(12, huge4), "entry count does not fit the entry table"},
        {"kind", patched(32, std::string("\7", 1)), "bad entry kind"},
        {"reserved", patched(33, std::string("\1", 1)), "bad entry kind"},
        {"name length 0", image(1, entry(2, 0xFFFFFFFF, 0, 0, ""), ""), "bad entry name"},
        {"name past table", patched(34, std::string("\xff\x00", 2)), "bad entry name"},
        {"slash in name", image(1, entry(2, 0xFFFFFFFF, 0, 0, "a/b"), ""), "bad entry name"},
        {"dot dot", image(1, entry(1, 0xFFFFFFFF, 0, 0, ".."), ""), "bad entry name"},
        {"nul in name", image(1, entry(2, 0xFFFFFFFF, 0, 0, std::string("a\0b", 3)), ""), "bad entry name"},
        {"forward parent", image(2, entry(2, 1, 0, 0, "x") + entry(1, 0xFFFFFFFF, 0, 0, "a"), ""),
         "bad parent entry"},
        {"file as parent", image(2, entry(2, 0xFFFFFFFF, 0, 0, "f") + entry(2, 0, 0, 0, "x"), ""),
         "bad parent entry"},
        {"duplicate", image(2, entry(2, 0xFFFFFFFF, 0, 0, "f") + entry(1, 0xFFFFFFFF, 0, 0, "f"), ""),
         "duplicate entry f"},
        {"contents past data", image(2, table, "hell"), "file contents outside the data area"},
        {"offset overflow", image(1, entry(2, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFF0ull, 0x20, "f"), "abc"),
         "file contents outside the data area"},
        {"directory entry with contents", image(1, entry(1, 0xFFFFFFFF, 0, 1, "d"), "x"),
         "directory entry with contents"},
        {"count below table", image(1, table, "hello"), "entry table size does not match its entries"},
        {"count above table", image(3, table, "hello"), "entry count does not fit the entry table"},
        {"table ends inside an entry",
         image(3, entry(1, 0xFFFFFFFF, 0, 0, std::string(30, 'a')) + entry(2, 0, 0, 5, std::string(30, 'x')),
               "hello"),
         "truncated entry table"},
    };
    const fs::path dir = scratch("x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The in-memory check and opening the same bytes from a file must give the same reason.
        EXPECT_EQ(trofs_archive_check(c.bytes), c.reason);
        const std::string path = (dir / "bad.fs").string();
        write_file(path, c.bytes);
        std::string error;
        EXPECT_EQ(TrofsArchive::open(path, &error), nullptr);
        EXPECT_EQ(error, c.reason);
    }
    std::string error;
    EXPECT_EQ(TrofsArchive::open((dir / "missing.fs").string(), &error), nullptr);
    EXPECT_EQ(error, "No such file or directory");
    // Opening a directory must fail too; the message is left unchecked.
    EXPECT_EQ(TrofsArchive::open(dir.string(), &error), nullptr);
    fs::remove_all(dir);
}

TEST(TrofsArchive, WriteRefusesMissingTree)
{
    std::string error;
    EXPECT_FALSE(trofs_archive_write("/nonexistent/tree", "/tmp/never.fs", &error));
    EXPECT_EQ(error, "/nonexistent/tree: not a directory");
}
