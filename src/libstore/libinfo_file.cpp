// Reading and writing library information files.
#include "libstore/libinfo_file.h"

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/rbtree.h"
#include "libstore/lib_access.h"
#include "libstore/lib_ops.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_crypt.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_trie.h"
#include "libstore/libinfo_units.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/file_ops.h"

namespace {

constexpr size_t kBufferSize = 8192;

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// Codes a secondary takes from its primary when it has none of its own, in order.
constexpr int kInheritedBySecondaries[] = {LIB_SOURCE_DIR,    LIB_SOURCE,     LIB_SOURCE_MTIME,
                                           LIB_VIRTUAL_MTIME, LIB_SOURCE_HDL, LIB_SOURCE_PSL,
                                           LIB_SOURCE_SYSTEMC};

// The writer asks this of the same list that readSecondaries borrows by. The two must agree: a
// code known to the writer alone would be left out of the file and not come back on reading.
bool isInheritedCode(int code)
{
    for (int c : kInheritedBySecondaries)
        if (c == code)
            return true;
    return false;
}

// Turns the file into a stream of interned property records. A definition is remembered in table_,
// and a later reference to its number gives the same object again. A line from nextLine points
// into buffer_ or long_ and lasts until the next call, which is why record() interns it at once.
class Reader {
public:
    Reader(LibFileHandle* handle, LibInfo* lib) : handle_(handle), lib_(lib)
    {
        QztlibStat info{};
        size_t entries = 1000;
        if (qztlibFStat(handle, &info) == 0 && info.size > 100000)
            entries = static_cast<size_t>(info.size / 50);
        table_.assign(entries, nullptr);
    }
    ~Reader()
    {
        // The table's references end with the reader.
        for (LibProperty* p : table_)
            libinfoRelease(lib_, p);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool failed() const { return failed_; }

    // The next record with one reference for the caller; NULL at the end or on failure.
    LibProperty* record()
    {
        const char* line = nullptr;
        size_t length = 0;
        if (!nextLine(&line, &length))
            return nullptr;
        size_t at = 0;
        bool defined = false;
        uint64_t number = 0;
        if (length > 0 && line[0] == 'Z') {
            defined = true;
            at = 1;
            while (at < length && line[at] >= '0' && line[at] <= '9') {
                number = number * 10 + static_cast<uint64_t>(line[at] - '0');
                // Testing after each digit stops a long run of digits before the 64-bit number can
                // overflow. consumed_ already counts the current line, so number 0 passes on the
                // first line.
                if (number > consumed_)
                    return fail();
                ++at;
            }
            if (at < length)
                ++at;
            // Definitions are numbered from 0 in file order, so a number beyond the
            // bytes read so far cannot come from a whole file.
            if (number > consumed_)
                return fail();
        }
        const char* text = line + at;
        size_t textLength = length - at;
        LibProperty* p = nullptr;
        // A reference must name a slot that an earlier line filled. A missing number, a number
        // past the table or an empty slot fails the whole read. The loop stops once ref exceeds
        // UINT32_MAX, so ref can't overflow.
        if (textLength > 0 && text[0] == 'R') {
            uint64_t ref = 0;
            size_t i = 1;
            bool digits = false;
            while (i < textLength && text[i] >= '0' && text[i] <= '9' && ref <= UINT32_MAX) {
                ref = ref * 10 + static_cast<uint64_t>(text[i] - '0');
                digits = true;
                ++i;
            }
            if (!digits || ref >= table_.size() || !table_[ref])
                return fail();
            p = table_[ref];
            libinfoRetainProperty(p);
        } else {
            LibKey key{text, "", static_cast<uint32_t>(textLength), 0};
            p = libinfoInternKey(&lib_->trie, &key, libinfoHashBytes(0, text, textLength));
        }
        if (defined) {
            if (number >= table_.size())
                table_.resize(std::max<size_t>(table_.size() + 1000, number + 1), nullptr);
            // The table takes a reference of its own besides the caller's. The one it held for an
            // earlier definition with the same number is given back, so a later line may redefine
            // a number.
            libinfoRetainProperty(p);
            libinfoRelease(lib_, table_[number]);
            table_[number] = p;
        }
        return p;
    }

private:
    // Marks the read as failed for good. The NULL it returns looks like the end of the file, so
    // callers tell the two apart with failed().
    LibProperty* fail()
    {
        failed_ = true;
        return nullptr;
    }

    bool refill()
    {
        pos_ = end_ = 0;
        if (eof_)
            return false;
        int64_t got = qztlibRead(handle_, buffer_, 1, kBufferSize);
        if (got <= 0) {
            eof_ = true;
            return false;
        }
        end_ = static_cast<size_t>(got);
        return true;
    }

    // One line without its end ("\r\n" or "\n"); false at the end of the file.
    bool nextLine(const char** line, size_t* length)
    {
        long_.clear();
        bool any = false;
        for (;;) {
            if (pos_ == end_ && !refill())
                break;
            any = true;
            const char* start = buffer_ + pos_;
            // A line that lies whole inside the buffer is returned in place, without a copy.
            // Otherwise its pieces gather in long_ until a newline or the end of the file.
            const void* nl = std::memchr(start, '\n', end_ - pos_);
            if (nl) {
                size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
                pos_ += n + 1;
                consumed_ += n + 1;
                if (long_.empty()) {
                    *line = start;
                    *length = n;
                } else {
                    long_.append(start, n);
                    *line = long_.data();
                    *length = long_.size();
                }
                // Trimming works on the joined line, so a "\r" that ended one buffer and a "\n"
                // that started the next still count as one line end.
                trimCr(*line, length);
                return true;
            }
            long_.append(start, end_ - pos_);
            consumed_ += end_ - pos_;
            pos_ = end_;
        }
        if (!any || long_.empty())
            return false;
        *line = long_.data();
        *length = long_.size();
        trimCr(*line, length);
        return true;
    }

    static void trimCr(const char* line, size_t* length)
    {
        if (*length > 0 && line[*length - 1] == '\r')
            --*length;
    }

    LibFileHandle* handle_;
    LibInfo* lib_;
    char buffer_[kBufferSize];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    uint64_t consumed_ = 0;
    std::string long_;
    std::vector<LibProperty*> table_;
};

// Reads property records into the list (appending) until a record that is no property.
LibProperty* readProperties(Reader& r, LibInfo* lib, LibPropertyCell** head)
{
    LibPropertyCell** tail = head;
    while (*tail)
        tail = &(*tail)->next;
    for (;;) {
        LibProperty* p = r.record();
        if (!p)
            return nullptr;
        if (p->kind == LIBINFO_KIND_INT || p->kind == LIBINFO_KIND_STRING) {
            LibPropertyCell* cell = libinfoNewCell();
            cell->property = p;
            *tail = cell;
            tail = &cell->next;
            continue;
        }
        if (p->kind == LIBINFO_KIND_ERRANT_PROP) {
            // Unreadable: no list keeps it, but a definition may still name it.
            (void)lib;
            continue;
        }
        // This record comes with its reference; the caller has to make a unit of it or release it.
        return p;
    }
}

// Lets the unit share a record held by another list. The record itself is not copied, and
// skipInherited tests for this very identity when the library is written.
void appendShared(LibUnit* unit, LibProperty* p)
{
    LibPropertyCell** tail = &unit->properties;
    while (*tail)
        tail = &(*tail)->next;
    LibPropertyCell* cell = libinfoNewCell();
    cell->property = p;
    libinfoRetainProperty(p);
    *tail = cell;
}

// Builds a unit from its name record and its property list. The list must have been read before,
// since LIB_PROTECTED_DU in it decides how the name is stored: a value above 1 is the seed for
// decryption, while with a lower one the text is the name itself. A text that can't be decrypted
// gives a unit with an empty name.
LibUnit* makeUnit(LibInfo* lib, LibProperty* raw, LibPropertyCell* properties)
{
    const char* stored = libinfoPropertyValue(raw);
    int64_t seed = libinfoListIntValue(properties, LIB_PROTECTED_DU, 0);
    LibUnit* unit = nullptr;
    if (seed > 1) {
        char* plain = libinfoDecryptName(stored, static_cast<int32_t>(seed));
        unit = libinfoNewUnit(plain ? plain : "", raw->code & 0xff, raw);
        libinfoFree(plain);
    } else {
        unit = libinfoNewUnit(stored, raw->code & 0xff, raw);
    }
    unit->fromFile = 1;
    unit->properties = properties;
    unit->library = lib;
    return unit;
}

// Reads the secondaries of primary; returns the record that ended them.
LibProperty* readSecondaries(Reader& r, LibInfo* lib, LibUnit* primary, LibProperty* rec)
{
    LibUnit** tail = &primary->firstSecondary;
    while (*tail)
        tail = &(*tail)->next;
    while (rec && rec->kind == LIBINFO_KIND_SECONDARY) {
        LibPropertyCell* props = nullptr;
        LibProperty* next = readProperties(r, lib, &props);
        LibUnit* unit = makeUnit(lib, rec, props);
        // Properties missing in the file are borrowed from the primary, code by code: a secondary
        // with its own LIB_SOURCE but no LIB_SOURCE_DIR keeps the first and shares the primary's
        // directory.
        for (int code : kInheritedBySecondaries) {
            if (libinfoListFind(unit->properties, code))
                continue;
            if (LibProperty* p = libinfoListFind(primary->properties, code))
                appendShared(unit, p);
        }
        unit->primary = primary;
        *tail = unit;
        tail = &unit->next;
        rec = next;
    }
    return rec;
}

// Reads primaries, each followed by its secondaries, until a record of another kind, which goes
// back to the caller. A primary without LIB_SOURCE_DIR shares the library's, so the library's own
// properties have to be read first.
LibProperty* readPrimaries(Reader& r, LibInfo* lib, LibProperty* rec)
{
    LibUnit** tail = &lib->firstPrimary;
    while (*tail)
        tail = &(*tail)->next;
    while (rec && rec->kind == LIBINFO_KIND_PRIMARY) {
        LibPropertyCell* props = nullptr;
        LibProperty* next = readProperties(r, lib, &props);
        LibUnit* unit = makeUnit(lib, rec, props);
        if (!libinfoListFind(unit->properties, LIB_SOURCE_DIR))
            if (LibProperty* p = libinfoListFind(lib->properties, LIB_SOURCE_DIR))
                appendShared(unit, p);
        *tail = unit;
        tail = &unit->next;
        libinfoRegisterUnit(lib, unit);
        rec = readSecondaries(r, lib, unit, next);
        if (r.failed())
            return rec;
    }
    return rec;
}

// Moves a header value out of the property list into a field. The writer prints these fields
// itself, so a property left in the list could reach the file twice. When the property is missing
// the fallback stands, which here is the field's present value.
int takeInt(LibInfo* lib, int code, int fallback)
{
    LibProperty* p = libinfoListTake(lib, &lib->properties, code);
    if (!p)
        return fallback;
    int value = static_cast<int>(libinfoPropertyIntValue(p));
    libinfoRelease(lib, p);
    return value;
}

// --- writing -----------------------------------------------------------------------------

class Writer {
public:
    Writer(LibInfo* lib, LibFileHandle* handle) : lib_(lib), handle_(handle) {}

    void text(const char* bytes, size_t n)
    {
        out_.append(bytes, n);
        if (out_.size() >= 65536)
            flush();
    }
    void line(const char* s, size_t n)
    {
        text(s, n);
        out_.push_back('\n');
    }
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char local[64];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(local, sizeof local, format, args);
        va_end(args);
        if (n > 0)
            text(local, static_cast<size_t>(n));
    }
    // After one short write ok_ stays false: later output is dropped and the final flush() reports
    // the failure, so callers need no check after each line.
    bool flush()
    {
        if (!out_.empty() && ok_ &&
            qztlibWrite(handle_, out_.data(), 1, out_.size()) != static_cast<int64_t>(out_.size()))
            ok_ = false;
        out_.clear();
        return ok_;
    }
    bool ok() const { return ok_; }
    LibInfo* lib() const { return lib_; }
    uint32_t definitions = 0;

private:
    LibInfo* lib_;
    LibFileHandle* handle_;
    std::string out_;
    bool ok_ = true;
};

// True for a property the secondary merely borrowed: the code is inheritable, the primary's list
// yields the very same object, and no later cell of the unit has that code. The objects must be
// identical, so a secondary with another LIB_SOURCE value writes its own. A primary has no primary
// and skips nothing here; the library's own list comes with a NULL unit.
bool skipInherited(const LibUnit* unit, const LibPropertyCell* cell)
{
    const LibProperty* p = cell->property;
    if (!unit || p->refCount < 2 || !isInheritedCode(p->code) || !unit->primary)
        return false;
    for (const LibPropertyCell* c = cell->next; c; c = c->next)
        if (c->property->code == p->code)
            return false;
    return libinfoListFind(unit->primary->properties, p->code) == p;
}

// A shared string is written in full at its first use and by number after that: "Z0 " and the
// text, then "R0". refIndex holds the number plus one, which leaves 0 for a record not yet
// defined. LIB_FORMAT and LIB_MAX_NAME_LEN are left out because libinfoWriteLibrary prints them
// from the library's fields.
void writeProperties(Writer& w, const LibUnit* unit, const LibPropertyCell* list)
{
    for (const LibPropertyCell* c = list; c; c = c->next) {
        LibProperty* p = c->property;
        if (skipInherited(unit, c) || p->code == LIB_FORMAT || p->code == LIB_MAX_NAME_LEN)
            continue;
        if (p->refIndex) {
            w.printf("%c%d\n", 'R', static_cast<int>(p->refIndex - 1));
            continue;
        }
        if (p->kind == LIBINFO_KIND_INT) {
            w.line(p->text, p->length);
        } else if (p->kind == LIBINFO_KIND_STRING) {
            if (p->refCount > 1 && w.lib()->format > 1 && std::strlen(libinfoPropertyValue(p)) >= 4) {
                p->refIndex = ++w.definitions;
                w.printf("%c%d ", 'Z', static_cast<int>(p->refIndex - 1));
            }
            w.line(p->text, p->length);
        }
    }
}

// Gives the unit another name record and takes over the reference in fresh. unit->name may point
// into the old record's text, so it is copied before that record is released; otherwise it would
// dangle. With fresh NULL the unit has no record, and the writer prints kind and name instead.
void replaceRaw(LibUnit* unit, LibProperty* fresh)
{
    LibInfo* lib = unit->library;
    if (unit->raw && unit->name == unit->raw->text + unit->raw->keyLength)
        unit->name = libinfoStrdup(unit->name);
    if (unit->raw)
        libinfoRelease(lib, unit->raw);
    unit->raw = fresh;
}

// Brings the stored name in line with the protection state before printing. 1 asks for protection
// with no seed yet: the name is encrypted under a new seed, which replaces the 1. A value above 1
// with a stored record is written back as it stands. 0 with a record that differs from the name,
// as after protection was taken off, drops the record and writes the plain name.
void writeOneUnit(Writer& w, LibUnit* unit)
{
    LibInfo* lib = w.lib();
    int64_t v = libinfoListIntValue(unit->properties, LIB_PROTECTED_DU, 0);
    char* encrypted = nullptr;
    if (v == 1) {
        int32_t seed = 1;
        encrypted = libinfoEncryptName(unit->name, &seed);
        if (encrypted) {
            // The new seed has to be in the property list before writeProperties prints it, since
            // the reader needs the same seed to decrypt the name.
            libinfoSetIntProperty(lib, &unit->properties, LIB_PROTECTED_DU, seed);
            replaceRaw(unit, libinfoInternProperty(&lib->trie, unit->kind, encrypted));
        }
    } else if (v > 1 && !unit->raw) {
        // A seed without a stored text: store the name under that seed, so that the
        // reader's decryption gives the name back.
        int32_t seed = static_cast<int32_t>(v);
        encrypted = libinfoEncryptName(unit->name, &seed);
        if (encrypted)
            replaceRaw(unit, libinfoInternProperty(&lib->trie, unit->kind, encrypted));
    } else if (v == 0 && unit->raw && std::strcmp(libinfoPropertyValue(unit->raw), unit->name) != 0) {
        replaceRaw(unit, nullptr);
    }
    libinfoFree(encrypted);
    // Without a record, kinds from 128 up are written as "^" and their low seven bits: 193 gives
    // "^A".
    if (unit->raw)
        w.line(unit->raw->text, unit->raw->length);
    else if (unit->kind >= 128)
        w.printf("%c%c", '^', unit->kind & 0x7f), w.line(unit->name, std::strlen(unit->name));
    else
        w.printf("%c", unit->kind), w.line(unit->name, std::strlen(unit->name));
    writeProperties(w, unit, unit->properties);
}

void writePrimary(Writer& w, LibUnit* unit)
{
    writeOneUnit(w, unit);
    for (LibUnit* s = unit->firstSecondary; s; s = s->next)
        writeOneUnit(w, s);
}

// A homonym chain holds the unit read last in front; writing the chain from its end
// makes the reader build the same chain again.
void writeUnit(Writer& w, LibUnit* unit)
{
    std::vector<LibUnit*> chain;
    for (LibUnit* u = unit; u; u = u->nextHomonym)
        chain.push_back(u);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        writePrimary(w, *it);
}

void clearIndex(void* item, void*) { static_cast<LibProperty*>(item)->refIndex = 0; }

}  // namespace

int libinfoReadHeader(LibFileHandle* handle, LibInfo* lib)
{
    if (!handle || !lib)
        return 1;
    bool ok = false;
    {
        Reader r(handle, lib);
        LibProperty* rec = readProperties(r, lib, &lib->properties);
        lib->maxNameLength = takeInt(lib, LIB_MAX_NAME_LEN, lib->maxNameLength);
        lib->libType = takeInt(lib, LIB_TYPE, lib->libType);
        lib->format = takeInt(lib, LIB_FORMAT, lib->format);
        if (lib->format > LIBINFO_FORMAT_MAX) {
            msgReport42(noOrigin(), 0, lib->directory, lib->format, LIBINFO_FORMAT_MAX);
            if (rec)
                libinfoRelease(lib, rec);
            return 1;
        }
        const char* vendor = libinfoListValue(lib->properties, LIB_INFO_VENDOR, nullptr);
        lib->builtin = vendor && std::strcmp(vendor, "Kestrow Builtin Library") == 0;
        if (!r.failed()) {
            LibProperty* left = readPrimaries(r, lib, rec);
            if (left)
                libinfoRelease(lib, left);
            // A record left over, such as a secondary with no primary before it, breaks the
            // expected order and counts as a failure. A file without units passes.
            ok = !left && !r.failed();
        }
    }
    return ok ? 0 : 1;
}

int libinfoWriteLibrary(LibInfo* lib)
{
    if (!lib || !lib->directory)
        return -1;
    std::string path = std::string(lib->directory) + (lib->quillet ? "/_quillet" : "/_info");
    const char* kind = lib->quillet ? "quillet" : "info";
    // A linked information file keeps its link: the file it names is replaced.
    std::string target = path;
    std::string real;
    if (plat_realpath(path.c_str(), &real))
        target = std::move(real);
    // refIndex lives in the shared records and survives a write. Left over, it would make this
    // file refer to definitions it doesn't contain.
    libinfoTrieWalk(&lib->trie, clearIndex, nullptr);
    // A file that could not be opened for writing is not replaced either.
    if (plat_access(target.c_str(), 0) == 0 && plat_access(target.c_str(), 2) != 0) {
        msgReport7(noOrigin(), 0, kind, path.c_str(), "write");
        return -1;
    }
    // The new file is made beside the target, so the rename stays within one directory. The
    // template is edited in place, hence the writable copy with its closing NUL.
    std::string templ = target + ".tmpXXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    LibFileHandle* handle = qztlibMkstempFilePath2(name.data(), QZTLIB_TYPE_DIRECTORY);
    if (!handle) {
        msgReport7(noOrigin(), 0, kind, path.c_str(), "write");
        return -1;
    }
    Writer w(lib, handle);
    w.printf("%c%d\n", 'm', lib->maxNameLength);
    w.printf("%c%d\n", 'K', lib->format);
    w.printf("%c%d\n", 'z', lib->libType);
    writeProperties(w, nullptr, lib->properties);
    for (RBtree* tree : {lib->unitTree, lib->spiceTree}) {
        RBiter it;
        RBiter_init(&it, tree);
        while (auto* unit = static_cast<LibUnit*>(RBiter_next(&it)))
            writeUnit(w, unit);
    }
    bool ok = w.flush();
    ok = qztlibFClose(handle) == 0 && ok;
    PlatFileInfo old;
    if (ok && plat_stat(target.c_str(), &old) == 0) {
        // The new file keeps the old one's permissions and, where allowed, its owner.
        plat_chmod(name.data(), old.mode);
        if (plat_chown(name.data(), old.uid, old.gid) != 0) {
            // Only the superuser may give a file away; the writer stays its owner.
        }
    }
    if (!ok || plat_replace_durably(name.data(), target.c_str()) != 0) {
        plat_unlink(name.data());
        msgReport7(noOrigin(), 0, kind, path.c_str(), "write");
        return -1;
    }
    return 0;
}

LibInfo* libinfoOpenQuillet(const char* directory)
{
    if (LibInfo* cached = libinfoLookupLibrary(directory, 1, 1))
        return cached;
    // Without a readable file, a cached _info record supplies the format for a new one, so both
    // files of the directory start with the same format. Without that record nothing is created,
    // and the load below decides the result.
    if (libinfoAccessQuilletFile(directory, 4) != 0) {
        LibInfo* info = libinfoLookupInfo(directory);
        if (info) {
            dstr path;
            dstrInit(&path);
            const char* built = libinfoInfoFilePath(directory, 1, &path);
            FILE* f = built ? std::fopen(built, "w") : nullptr;
            if (!f) {
                dstrFree(&path);
                return nullptr;
            }
            std::fprintf(f, "m255\nK%d\ncKestrow\n", info->format);
            bool ok = std::fclose(f) == 0;
            dstrFree(&path);
            if (!ok)
                return nullptr;
        }
    }
    return libinfoLoadLibrary(directory, 1);
}
