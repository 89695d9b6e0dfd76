// The read-only script archive: writer and checked reader (layout in trofs_archive.h).
#include "base/trofs_archive.h"

#include "platform/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Packs a directory tree into one image and reads such images back, treating each number in them
// as unverified until checked. The writer side has add_tree collect an entry table and a data area
// in parallel, which trofs_archive_build joins behind a header and trofs_archive_write puts on
// disk through a temporary file. The reader side runs check_header and then parse_table, which
// relies on the sizes the first has bounded; open and trofs_archive_check share both. File
// contents stay on disk until read() fetches them. Both sides depend on a parent entry standing
// before its children.
uint32_t get32(const unsigned char* p)
{
    // Least significant byte first, whatever the machine: 01 02 00 00 gives 513. The casts matter,
    // as a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const unsigned char* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }
// The put functions write the byte order that get32, get64 and the name length in parse_table
// read; both sides must change together.
void put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char(v >> 8));
}
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xff));
}
void put64(std::string& s, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        s.push_back(char((v >> (8 * i)) & 0xff));
}

// What the header says, once checked against the size of the whole file.
struct Header {
    uint32_t count;
    uint64_t table_size;
    uint64_t data_size;
};

// Returns the reason for refusal, or an empty string when the header is sound. The file must be at
// least kTrofsHeaderSize long, which both callers test first; otherwise the subtraction for room
// would wrap.
std::string check_header(const unsigned char* h, uint64_t file_size, Header* out)
{
    if (memcmp(h, kTrofsMagic, sizeof kTrofsMagic) != 0)
        return "not a trofs archive";
    if (get32(h + 8) != kTrofsVersion)
        return "unsupported archive version";
    out->count = get32(h + 12);
    out->table_size = get64(h + 16);
    out->data_size = get64(h + 24);
    const uint64_t room = file_size - kTrofsHeaderSize;
    // Compares by subtraction so that huge sizes cannot wrap. With room 100, table 60 and data 40
    // pass; data 50 exceeds the remaining 40, and data 30 fails the exact match at the end.
    if (out->table_size > room || out->data_size > room - out->table_size ||
        kTrofsHeaderSize + out->table_size + out->data_size != file_size)
        return "archive size does not match its header";
    // Multiplied in 64 bits, since a large count would wrap in 32. This also bounds the memory
    // that parse_table reserves from count.
    if (uint64_t(out->count) * kTrofsEntryFixedSize > out->table_size)
        return "entry count does not fit the entry table";
    return {};
}

// Parses the entry table; fills entries, the root's children and the path index.
std::string parse_table(const unsigned char* t, const Header& h, std::vector<TrofsEntry>* entries,
                        std::vector<uint32_t>* root_children,
                        std::unordered_map<std::string, uint32_t>* by_path)
{
    // Full path of each entry so far, by index; needed just while parsing, to build the paths of
    // children.
    std::vector<std::string> paths;
    entries->reserve(h.count);
    paths.reserve(h.count);
    uint64_t at = 0;
    for (uint32_t i = 0; i < h.count; ++i) {
        // Throughout the loop at stays within table_size, so this difference cannot wrap. The same
        // holds for the name check after the fixed fields are skipped.
        if (h.table_size - at < kTrofsEntryFixedSize)
            return "truncated entry table";
        const unsigned char* e = t + at;
        TrofsEntry entry;
        const uint8_t kind = e[0];
        if (kind != uint8_t(TrofsKind::directory) && kind != uint8_t(TrofsKind::file))
            return "bad entry kind";
        if (e[1] != 0)
            return "bad entry kind";
        entry.kind = TrofsKind(kind);
        const size_t length = size_t(e[2]) | size_t(e[3]) << 8;
        entry.parent = get32(e + 4);
        entry.offset = get64(e + 8);
        entry.size = get64(e + 16);
        at += kTrofsEntryFixedSize;
        if (length == 0 || length > kTrofsMaxName || h.table_size - at < length)
            return "bad entry name";
        entry.name.assign(reinterpret_cast<const char*>(t + at), length);
        at += length;
        // A slash would make a name look like two path levels, and find() drops "." parts, so such
        // an entry could not be reached by its path.
        if (entry.name.find('/') != std::string::npos || entry.name.find('\0') != std::string::npos ||
            entry.name == "." || entry.name == "..")
            return "bad entry name";
        // Directories must carry zeros. For files the offset is checked first, which keeps the
        // subtraction from wrapping: with 100 data bytes, offset 90 and size 20 fail because 20
        // exceeds the remaining 10.
        if (entry.kind == TrofsKind::directory) {
            if (entry.offset != 0 || entry.size != 0)
                return "directory entry with contents";
        } else if (entry.offset > h.data_size || entry.size > h.data_size - entry.offset) {
            return "file contents outside the data area";
        }
        std::string path;
        if (entry.parent == kTrofsRootParent) {
            path = entry.name;
        } else {
            // A parent must be an earlier entry, so its path and kind are already known and cycles
            // are impossible. With "lib" as entry 0, a child "a.tcl" gets the path "lib/a.tcl".
            if (entry.parent >= i || (*entries)[entry.parent].kind != TrofsKind::directory)
                return "bad parent entry";
            path = paths[entry.parent] + "/" + entry.name;
        }
        // Inserting doubles as the duplicate test: the same name twice under one parent gives the
        // same path, and emplace reports that it was already there.
        if (!by_path->emplace(path, i).second)
            return "duplicate entry " + path;
        if (entry.parent == kTrofsRootParent)
            root_children->push_back(i);
        else
            (*entries)[entry.parent].children.push_back(i);
        paths.push_back(std::move(path));
        entries->push_back(std::move(entry));
    }
    // Bytes left over after the last entry are refused as well, so count and table size have to
    // agree exactly.
    if (at != h.table_size)
        return "entry table size does not match its entries";
    return {};
}

// Appends everything below dir, depth first. On failure table, data and count are left partly
// filled, and the caller has to discard them.
bool add_tree(const fs::path& dir, uint32_t parent, std::string& table, std::string& data, uint32_t& count,
              std::string* error)
{
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(*it);
    if (ec) {
        *error = dir.string() + ": " + ec.message();
        return false;
    }
    // Directory iteration has no defined order; sorting makes the image depend on the names and
    // not on the file system.
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& item : items) {
        const std::string name = item.path().filename().string();
        if (name.size() > kTrofsMaxName) {
            *error = item.path().string() + ": name too long";
            return false;
        }
        const bool is_dir = item.is_directory(ec);
        if (!is_dir && !item.is_regular_file(ec))
            continue;  // sockets, dangling links: not content
        // Taken after the skip above and before the recursion, so numbers have no gaps and a
        // directory precedes its contents. For a.tcl and lib/b.tcl: a.tcl is 0, lib is 1, b.tcl is
        // 2 with parent 1.
        const uint32_t index = count++;
        table.push_back(char(is_dir ? TrofsKind::directory : TrofsKind::file));
        table.push_back(0);
        put16(table, uint16_t(name.size()));
        put32(table, parent);
        if (is_dir) {
            put64(table, 0);
            put64(table, 0);
            table += name;
            if (!add_tree(item.path(), index, table, data, count, error))
                return false;
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A file that could not be opened has neither good() nor eof() set and ends the build.
            if (!in.good() && !in.eof()) {
                *error = item.path().string() + ": cannot read";
                return false;
            }
            // The offset is the size of the data area before these contents are added, so it must
            // be written ahead of the append below.
            put64(table, data.size());
            put64(table, contents.size());
            table += name;
            data += contents;
        }
    }
    return true;
}

}  // namespace

// Applies the same checks as open() to an image in memory and throws the parsed entries away. File
// contents are not looked at beyond their bounds.
std::string trofs_archive_check(std::string_view bytes)
{
    if (bytes.size() < kTrofsHeaderSize)
        return "not a trofs archive";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Header h;
    if (std::string why = check_header(p, bytes.size(), &h); !why.empty())
        return why;
    std::vector<TrofsEntry> entries;
    std::vector<uint32_t> root;
    std::unordered_map<std::string, uint32_t> by_path;
    return parse_table(p + kTrofsHeaderSize, h, &entries, &root, &by_path);
}

std::unique_ptr<TrofsArchive> TrofsArchive::open(const std::string& path, std::string* error)
{
    auto archive = std::make_unique<TrofsArchive>();
    archive->file_.reset(fopen(path.c_str(), "rb"));
    if (!archive->file_) {
        *error = strerror(errno);
        return nullptr;
    }
    FILE* f = archive->file_.get();
    PlatFileInfo info;
    // On some systems a directory can be opened for reading, so the kind is checked and not
    // inferred from fopen succeeding.
    if (plat_fstat(fileno(f), &info) != 0 || !info.is_regular) {
        *error = "not a trofs archive";
        return nullptr;
    }
    archive->mtime_ = info.mtime;
    const uint64_t file_size = uint64_t(info.size);
    unsigned char head[kTrofsHeaderSize];
    if (file_size < kTrofsHeaderSize || fread(head, 1, sizeof head, f) != sizeof head) {
        *error = "not a trofs archive";
        return nullptr;
    }
    Header h;
    if (std::string why = check_header(head, file_size, &h); !why.empty()) {
        *error = why;
        return nullptr;
    }
    // The table size is bounded by the file's real size, checked above.
    std::vector<unsigned char> table(h.table_size);
    // The stream stands right behind the header here, so the table follows without a seek. A short
    // read means the file shrank after its size was taken.
    if (fread(table.data(), 1, table.size(), f) != table.size()) {
        *error = "truncated entry table";
        return nullptr;
    }
    if (std::string why =
            parse_table(table.data(), h, &archive->entries_, &archive->root_children_, &archive->by_path_);
        !why.empty()) {
        *error = why;
        return nullptr;
    }
    // Entry offsets count from the start of the data area; read() adds this to get a position in
    // the file.
    archive->data_start_ = kTrofsHeaderSize + h.table_size;
    return archive;
}

// Rebuilds the path from its parts, dropping empty ones and ".": "lib//./a.tcl" and "lib/a.tcl"
// find the same entry. ".." is not resolved and matches nothing, as parse_table admits no such
// name. The wide return type leaves -1 free for a miss.
int64_t TrofsArchive::find(std::string_view relative) const
{
    std::string key;
    size_t from = 0;
    while (from <= relative.size()) {
        size_t to = relative.find('/', from);
        if (to == std::string_view::npos)
            to = relative.size();
        std::string_view part = relative.substr(from, to - from);
        if (!part.empty() && part != ".") {
            if (!key.empty())
                key += '/';
            key += part;
        }
        from = to + 1;
    }
    // An empty path, or one made up of dropped parts, means the root.
    if (key.empty())
        return kTrofsRootParent;
    auto it = by_path_.find(key);
    return it == by_path_.end() ? -1 : int64_t(it->second);
}

bool TrofsArchive::read(uint32_t index, std::string* out) const
{
    // at() throws for an index outside the table, so the root marker must be filtered out by the
    // caller, as fs_open does.
    const TrofsEntry& e = entries_.at(index);
    if (e.kind != TrofsKind::file) {
        errno = EISDIR;
        return false;
    }
    out->assign(e.size, '\0');
    if (e.size == 0)
        return true;
    FILE* f = file_.get();
    // All reads share one stream, so each seeks to its own place and does not depend on where the
    // last one ended.
    if (fseeko(f, off_t(data_start_ + e.offset), SEEK_SET) != 0)
        return false;
    if (fread(out->data(), 1, out->size(), f) != out->size()) {
        // The archive changed or shrank after the mount.
        if (errno == 0)
            errno = EIO;
        return false;
    }
    return true;
}

bool trofs_archive_build(const std::string& root, std::string* image, std::string* error)
{
    // Kept apart because the header and the table come first in the image, yet their sizes are
    // known only after the whole tree has been walked.
    std::string table, data;
    uint32_t count = 0;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        *error = root + ": not a directory";
        return false;
    }
    if (!add_tree(root, kTrofsRootParent, table, data, count, error))
        return false;
    // Not touched until the tree has been read, so a failed build leaves the caller's image as it
    // was.
    image->clear();
    image->append(kTrofsMagic, sizeof kTrofsMagic);
    put32(*image, kTrofsVersion);
    put32(*image, count);
    put64(*image, table.size());
    put64(*image, data.size());
    *image += table;
    *image += data;
    return true;
}

bool trofs_archive_write(const std::string& root, const std::string& archive, std::string* error)
{
    std::string image;
    if (!trofs_archive_build(root, &image, error))
        return false;
    // Writing beside the target first means that a full disk or failed write leaves an existing
    // archive intact.
    const std::string temp = archive + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(image.data(), std::streamsize(image.size()));
        // Closed before the test because buffered bytes may be written just now, and a failure
        // shows in the stream's state afterwards.
        out.close();
        if (!out) {
            *error = temp + ": cannot write";
            plat_unlink(temp.c_str());
            return false;
        }
    }
    if (plat_replace_durably(temp.c_str(), archive.c_str()) != 0) {
        *error = archive + ": " + strerror(errno);
        plat_unlink(temp.c_str());
        return false;
    }
    return true;
}
