// File identities (one file under several names) and the reserved attribute keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "coverage/covrex_file_id.h"

namespace {

// Gives the tests a fresh directory with two empty files, a.ucdb and b.ucdb, a symbolic link to
// the first, and a subdirectory sub.
class CovrexFileId : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/covrex_fileid_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
        FILE* f = std::fopen((dir + "/a.ucdb").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        f = std::fopen((dir + "/b.ucdb").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(::symlink((dir + "/a.ucdb").c_str(), (dir + "/link.ucdb").c_str()), 0);
        // The path sub/../a.ucdb resolves only if sub exists; the directory is also added to the
        // table as an entry of its own.
        ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
};

TEST_F(CovrexFileId, OneFileUnderSeveralNamesIsOneEntry)
{
    FileIdentityTable* t = covrexi_file_id_table_new();
    FileIdentityEntry* a = covrexi_file_id_add(t, (dir + "/a.ucdb").c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->number, -1);
    EXPECT_EQ(a->flag, 0);
    EXPECT_EQ(std::string(a->path), dir + "/a.ucdb");
    // Three spellings that reach a.ucdb: through the link, through a parent step and with a
    // doubled slash. The same entry pointer must come back for them, so neither the link's own
    // inode nor the text of the path can serve as the key.
    const std::string names[] = {dir + "/link.ucdb", dir + "/sub/../a.ucdb", dir + "//a.ucdb"};
    for (const std::string& name : names) {
        EXPECT_EQ(covrexi_file_id_add(t, name.c_str()), a) << name;
        EXPECT_EQ(covrexi_file_id_find(t, name.c_str()), a) << name;
    }
    FileIdentityEntry* b = covrexi_file_id_add(t, (dir + "/b.ucdb").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(covrexi_file_id_count(t), 2u);
    // Directories have identities too.
    EXPECT_NE(covrexi_file_id_add(t, (dir + "/sub").c_str()), nullptr);
    EXPECT_EQ(covrexi_file_id_count(t), 3u);

    for (const char* bad : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(covrexi_file_id_find(t, bad), nullptr);
        EXPECT_EQ(covrexi_file_id_add(t, bad), nullptr);
    }
    EXPECT_EQ(covrexi_file_id_add(t, (dir + "/missing").c_str()), nullptr);

    // Released descriptors: the entries stay and are still found.
    covrexi_file_id_release_handles(t);
    EXPECT_EQ(a->identity, nullptr);
    EXPECT_EQ(covrexi_file_id_find(t, (dir + "/link.ucdb").c_str()), a);

    // Removal goes by identity too: naming the link drops the entry that was added as a.ucdb, and
    // the count falls from 3 to 2.
    EXPECT_EQ(covrexi_file_id_remove(t, (dir + "/link.ucdb").c_str()), 0);
    EXPECT_EQ(covrexi_file_id_find(t, (dir + "/a.ucdb").c_str()), nullptr);
    EXPECT_EQ(covrexi_file_id_count(t), 2u);
    covrexi_file_id_table_free(t);
    covrexi_file_id_table_free(nullptr);
}

TEST_F(CovrexFileId, CompareOrdersByDeviceThenInode)
{
    FileIdentity* a = covrexi_file_id_open((dir + "/a.ucdb").c_str());
    FileIdentity* l = covrexi_file_id_open((dir + "/link.ucdb").c_str());
    FileIdentity* b = covrexi_file_id_open((dir + "/b.ucdb").c_str());
    ASSERT_TRUE(a && l && b);
    EXPECT_EQ(covrexi_file_id_compare(a, l), 0);
    int ab = covrexi_file_id_compare(a, b);
    EXPECT_NE(ab, 0);
    EXPECT_EQ(covrexi_file_id_compare(b, a), -ab);
    // The copy keeps a's device, so the inode alone decides the order. With all bits set, a signed
    // comparison would read it as -1 and put it below a.
    FileIdentity high = *a;
    high.inode = ~uint64_t{0};  // compared unsigned
    EXPECT_EQ(covrexi_file_id_compare(a, &high), -1);
    covrexi_file_id_close(a);
    covrexi_file_id_close(l);
    covrexi_file_id_close(b);
    covrexi_file_id_close(nullptr);
}

TEST(CovrexReservedKey, ExactSetOfFortyEight)
{
    // Matching is exact: case counts, and a missing last character (#SINDEX) or an extra one
    // (TESTNAMEX) makes the key an ordinary one.
    struct Case {
        const char* key;
        int reserved;
    } cases[] = {
        {"#SINDEX#", 1},         {"OSTRELARGS", 1}, {"#", 1},      {"CPUTIME", 1}, {"#DUSIGNATURE#", 1},
        {"MERGEINST_ISAUTO", 1}, {"#sindex#", 0},   {"MERGED", 0}, {"", 0},        {"#SINDEX", 0},
        {"TESTNAMEX", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_reserved_attr_key(c.key, static_cast<int>(std::string(c.key).size())), c.reserved)
            << c.key;
    // Only the given length counts.
    EXPECT_EQ(covrexi_reserved_attr_key("SEEDLING", 4), 1);
    EXPECT_EQ(covrexi_reserved_attr_key(nullptr, 3), 0);
}

}  // namespace
