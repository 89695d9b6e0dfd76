// File identities by (device, inode) and the reserved attribute keys.
#include "coverage/covrex_file_id.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/fd_io.h"
#include "platform/file_ops.h"

namespace {

using Key = std::pair<uint64_t, uint64_t>;

// The entry and the path text it points to live in one heap object. The map holds Slots through
// unique_ptr, so an entry pointer handed to a caller stays good while other files are added or
// removed, and ends when its own file is removed or the table is freed.
struct Slot {
    FileIdentityEntry entry{};
    std::string path;
    Key key;
};

}  // namespace

struct FileIdentityTable {
    std::map<Key, std::unique_ptr<Slot>> entries;
};

FileIdentity* covrexi_file_id_open(const char* path)
{
    if (!path || !*path)
        return nullptr;
    int fd = plat_open_read(path);
    if (fd < 0)
        return nullptr;
    // The identity is read from the open descriptor and not from the path, so it belongs to the
    // file that was opened even if the path is given to another file in between.
    PlatFileInfo st;
    if (plat_fstat(fd, &st) != 0) {
        plat_close(fd);
        return nullptr;
    }
    auto id = std::make_unique<FileIdentity>();
    id->fd = fd;
    id->device = st.dev;
    id->inode = st.ino;
    // Ownership of the structure and its descriptor passes to the caller, who gives both back
    // through covrexi_file_id_close.
    return id.release();
}

void covrexi_file_id_close(FileIdentity* identity)
{
    if (!identity)
        return;
    std::unique_ptr<FileIdentity> owner(identity);
    if (identity->fd >= 0)
        plat_close(identity->fd);
}

int covrexi_file_id_compare(const FileIdentity* a, const FileIdentity* b)
{
    // The fields are compared and not subtracted, because a difference of unsigned 64-bit values
    // would not fit the int result.
    if (a->device != b->device)
        return a->device < b->device ? -1 : 1;
    if (a->inode != b->inode)
        return a->inode < b->inode ? -1 : 1;
    return 0;
}

FileIdentityTable* covrexi_file_id_table_new() { return std::make_unique<FileIdentityTable>().release(); }

void covrexi_file_id_table_free(FileIdentityTable* table)
{
    if (!table)
        return;
    // The entries hold raw identity pointers, so destroying the map alone would leave the
    // descriptors open; they are closed first. Entries already released hold NULL, which the close
    // accepts.
    std::unique_ptr<FileIdentityTable> owner(table);
    for (auto& [key, slot] : table->entries)
        covrexi_file_id_close(slot->entry.identity);
}

FileIdentityEntry* covrexi_file_id_find(FileIdentityTable* table, const char* path)
{
    if (!table || !path || !*path)
        return nullptr;
    // The path is opened only to learn which file it names; its text is not compared with the
    // stored paths.
    FileIdentity* id = covrexi_file_id_open(path);
    if (!id)
        return nullptr;
    auto it = table->entries.find(Key{id->device, id->inode});
    covrexi_file_id_close(id);
    return it == table->entries.end() ? nullptr : &it->second->entry;
}

FileIdentityEntry* covrexi_file_id_add(FileIdentityTable* table, const char* path)
{
    if (!table || !path || !*path)
        return nullptr;
    FileIdentity* id = covrexi_file_id_open(path);
    if (!id)
        return nullptr;
    Key key{id->device, id->inode};
    auto it = table->entries.find(key);
    // A file added before under another name keeps its first path, number and flag. The identity
    // just opened is a duplicate and is closed, so an entry holds one descriptor.
    if (it != table->entries.end()) {
        covrexi_file_id_close(id);
        return &it->second->entry;
    }
    auto slot = std::make_unique<Slot>();
    slot->path = path;
    slot->key = key;
    // This pointer refers to the text inside the Slot, so it is taken after path is assigned.
    // Moving the unique_ptr below does not move the Slot.
    slot->entry.path = slot->path.data();
    slot->entry.number = -1;
    slot->entry.identity = id;
    slot->entry.flag = 0;
    // Taken before the move, which leaves slot empty.
    FileIdentityEntry* entry = &slot->entry;
    table->entries.emplace(key, std::move(slot));
    return entry;
}

int covrexi_file_id_remove(FileIdentityTable* table, const char* path)
{
    if (!table || !path || !*path)
        return 0;
    FileIdentity* id = covrexi_file_id_open(path);
    if (!id)
        return 0;
    auto it = table->entries.find(Key{id->device, id->inode});
    covrexi_file_id_close(id);
    if (it != table->entries.end()) {
        // Erasing the Slot would not close the raw identity, so this comes first.
        covrexi_file_id_close(it->second->entry.identity);
        table->entries.erase(it);
    }
    return 0;
}

void covrexi_file_id_release_handles(FileIdentityTable* table)
{
    if (!table)
        return;
    for (auto& [key, slot] : table->entries) {
        // The map key holds its own copy of device and inode, so lookups go on working without the
        // identity.
        covrexi_file_id_close(slot->entry.identity);
        slot->entry.identity = nullptr;
    }
}

size_t covrexi_file_id_count(const FileIdentityTable* table) { return table ? table->entries.size() : 0; }

int covrexi_reserved_attr_key(const char* key, int length)
{
    static const std::unordered_set<std::string_view> reserved = {
        "#",
        "TKIND",
        "#CLOCK#",
        "#STOKNO#",
        "#CROSSERR#",
        "BINRHS",
        "TIMEUNIT",
        "SEED",
        "ATLEAST",
        "#SINDEX#",
        "#SLINENO#",
        "GETINSTCOV",
        "PERINSTANCE",
        "COMMENT",
        "SEVERITY",
        "AUTOBINMAX",
        "STROBE",
        "OSTRELARGS",
        "MERGEINSTANCES",
        "TESTSTATUS",
        "MERGEINST_ISAUTO",
        "CROSSSBINIDX",
        "DETECTOVERLAP",
        "DATE",
        "TESTCOMMENT",
        "ORIGFILENAME",
        "USERNAME",
        "COMPULSORY",
        "#FSTATEVAL#",
        "CROSSUBINIDX",
        "SRCFILES",
        "#FSMCOND#",
        "#NFSMPROCS#",
        "TRANSRC",
        "TESTNAME",
        "#FSMPROCS#",
        "#GOAL#",
        "SIMTIME",
        "#ACTION#",
        "#EHEADER#",
        "TESTCMD",
        "#BCOUNT#",
        "#FSMID#",
        "#DUSIGNATURE#",
        "#BTYPE#",
        "#BHASELSE#",
        "PRINTMISSING",
        "CPUTIME",
    };
    // The longest reserved key, "MERGEINST_ISAUTO", has 16 characters, so longer keys are refused
    // without hashing. The length is explicit, so key needs no terminating zero.
    if (!key || length <= 0 || length > 16)
        return 0;
    return reserved.count(std::string_view(key, static_cast<size_t>(length))) ? 1 : 0;
}
