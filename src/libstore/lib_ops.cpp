// Composite library file operations: copy, move, temporary files, tests, listings.
#include "libstore/lib_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "base/temp_file.h"
#include "libstore/flat_file.h"
#include "libstore/lib_access.h"
#include "libstore/flat_library.h"
#include "libstore/flat_ops.h"
#include "libstore/flat_sql.h"
#include "libstore/lib_utils.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/clock.h"
#include "platform/dir_walk.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "platform/identity.h"

namespace {

// Must hold exactly 32 characters, because TempNames::fill picks one with five bits. It has no
// capital X, so a filled-in template no longer passes validTemplate and must be reset before it is
// used again.
constexpr const char* kAlphabet = "0123456789abcdefghijkmnqrstvwxyz";
constexpr int kTempTries = 5000;

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// Keeps the first message: a slot that is already filled is left alone, so a follow-up failure
// cannot hide the cause. Callers must therefore set the slot to NULL before the operation starts.
// The text is a nopool copy that passes to the caller.
void keepMessage(char** slot, int number, const char* kind, const char* path, const char* mode)
{
    if (!slot || *slot)
        return;
    const char* text = mode ? msgFormatText(number, 0, kind ? kind : "", path, mode)
                            : msgFormatText(number, 0, kind ? kind : "", path);
    *slot = nopool_strdup(text ? text : "");
}

std::string built(qztlibinfo* lib, const char* unit, const char* file)
{
    dstr d;
    dstrInit(&d);
    qztlibFilePath(lib, unit, file, &d);
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

// The same file, also when named differently: the same device and inode.
bool sameFile(LibFileHandle* a, LibFileHandle* b)
{
    // Equal names settle the matter without a system call. Otherwise both handles need a
    // descriptor; a handle of any other kind yields -1, and the two then count as different files.
    if (std::strcmp(a->name, b->name) == 0)
        return true;
    int fa = a->handleKind == QZTLIB_FD      ? a->fd
             : a->handleKind == QZTLIB_STDIO ? fileno(static_cast<FILE*>(a->stream))
                                             : -1;
    int fb = b->handleKind == QZTLIB_FD      ? b->fd
             : b->handleKind == QZTLIB_STDIO ? fileno(static_cast<FILE*>(b->stream))
                                             : -1;
    PlatFileInfo sa, sb;
    return fa >= 0 && fb >= 0 && plat_fstat(fa, &sa) == 0 && plat_fstat(fb, &sb) == 0 &&
           plat_same_file(sa, sb);
}

// The shortest valid template is "XXXXXX" itself. NULL is treated as length 0 and refused, which
// also keeps the subtraction of 6 from wrapping around.
bool validTemplate(const char* t)
{
    size_t n = t ? std::strlen(t) : 0;
    return n > 5 && n >= 6 && std::strcmp(t + n - 6, "XXXXXX") == 0;
}

// Fills the six final characters of a template with a fresh name.
class TempNames {
public:
    // Mixes process id, time and a counter into the seed. The counter separates two objects made
    // within the same millisecond of one process. Milliseconds stay below 1000 and so take bits 21
    // to 30 after the shift. Names may still collide, which makeTemp handles by trying again.
    TempNames()
    {
        static unsigned counter = 0;
        int64_t seconds = 0;
        int millis = 0;
        plat_time_now(&seconds, &millis);
        uint32_t seed = static_cast<uint32_t>(plat_pid()) ^ (static_cast<uint32_t>(millis) << 21) ^
                        (static_cast<uint32_t>(seconds) << 5) ^ ++counter;
        rng_.seed(seed);
    }
    // Uses the low 30 bits of v, five for each character, lowest first. With v = 33 the first
    // index is 33 & 31 = 1 and the second 33 >> 5 = 1, and the rest are 0, giving "110000". No
    // terminator is written, so tail must already have six characters and its own end.
    void fill(char* tail)
    {
        uint32_t r1 = rng_(), r2 = rng_();
        uint32_t v = r2 ^ (r1 << 15);
        for (int i = 0; i < 6; ++i, v >>= 5)
            tail[i] = kAlphabet[v & 31];
    }

private:
    std::mt19937 rng_;
};

// Rewrites the end of templ in place and calls open after each change. The callable reads the same
// buffer, so it sees every new name, and on success templ holds the name of the created file. It
// must leave EEXIST in errno for a name already taken; any other error ends the attempts at once,
// since another name would not help.
template <typename Open>
LibFileHandle* makeTemp(char* templ, Open open)
{
    if (!validTemplate(templ)) {
        errno = EINVAL;
        return nullptr;
    }
    char* tail = templ + std::strlen(templ) - 6;
    TempNames names;
    for (int i = 0; i < kTempTries; ++i) {
        names.fill(tail);
        if (LibFileHandle* h = open())
            return h;
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

// Makes a directory and its missing parents, quietly; true when it exists afterwards.
bool makeDirectory(const std::string& dir)
{
    // Creates parents first by recursion: "a/b/c" makes "a", then "a/b", then itself. The slash >
    // 0 test stops at the root. An existing path that is not a directory gives false.
    PlatFileInfo info;
    if (plat_stat(dir.c_str(), &info) == 0)
        return info.is_dir;
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirectory(dir.substr(0, slash)))
        return false;
    // A failed mkdir is followed by another look, because the directory may exist by now. Another
    // process can have made it, or the name ends in '/': for "a/b/" the recursion has already
    // created "a/b".
    return plat_mkdir(dir.c_str(), 0777) == 0 || (plat_stat(dir.c_str(), &info) == 0 && info.is_dir);
}

// The exclusive flag is what makes these names unique, since an existing file must make the open
// fail for makeTemp to move on. The quiet flag keeps those expected collisions from being
// reported.
constexpr int kTempFlags = QZTLIB_READ | QZTLIB_WRITE | QZTLIB_EXCLUSIVE | QZTLIB_QUIET;

// Follows symbolic links, so a link is listed with the size and time of its target, and a dangling
// link gives no line. The time is local time.
void listLine(LibFileHandle* out, const std::string& path)
{
    PlatFileInfo sb;
    if (plat_stat(path.c_str(), &sb) != 0)
        return;
    struct tm tm {};
    time_t t = static_cast<time_t>(sb.mtime);
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &tm);
    qztlibFPrintf(out, "%llu %s %s\n", static_cast<unsigned long long>(sb.size), stamp, path.c_str());
}

// Reads all the names and closes the directory before descending, so the depth of the tree does
// not add up open directory handles. Sorting makes the output independent of the order on disk.
// Directories get no line of their own, so an empty one leaves no trace.
void listTree(LibFileHandle* out, const std::string& dir)
{
    PlatDir d;
    if (d.open(dir.c_str()) != 0)
        return;
    std::vector<std::string> names;
    PlatDirEntry e;
    while (d.next(&e))
        if (e.name != "." && e.name != "..")
            names.push_back(e.name);
    d.close();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = dir + "/" + name;
        PlatFileInfo sb;
        // Uses lstat so that a link to a directory is listed as an entry and not entered. A link
        // that points back up the tree therefore cannot cause endless recursion.
        if (plat_lstat(full.c_str(), &sb) != 0)
            continue;
        if (sb.is_dir)
            listTree(out, full);
        else
            listLine(out, full);
    }
}

// A path of a flat library split into library, unit and file, with its database record.
struct FlatSide {
    // The three strings belong to this object and are freed by its destructor, which is why
    // copying is disabled: two copies would free them twice. The database record m is only
    // borrowed and is not closed here.
    char* library = nullptr;
    char* unit = nullptr;
    char* file = nullptr;
    dbinfo* m = nullptr;
    FlatSide() = default;
    FlatSide(const FlatSide&) = delete;
    FlatSide& operator=(const FlatSide&) = delete;
    ~FlatSide()
    {
        nopool_free(library);
        nopool_free(unit);
        nopool_free(file);
    }
    // Fails for a path that names just a library or a unit, since both unit and file are required.
    // Two sides on one database may get the same record, and callers compare the m pointers to
    // detect that.
    bool open(const char* path, int readOnly)
    {
        if (!path || !qztlibParsePath(path, &library, &unit, &file) || !unit || !file)
            return false;
        int joined = 0;
        char* flat = flat_subdir_path(library, unit, &joined, 0);
        m = dbinfo_open(flat, library, readOnly);
        nopool_free(flat);
        return m != nullptr;
    }
};

// Differs from every result code, 0 included, so the caller can tell "use the general copy" from
// an outcome. It is returned only before anything has been deleted or written and before a message
// has been kept, so the general copy starts from an untouched state.
constexpr int kNotFast = -2;

// Copies the stored blocks of a flat file into another flat library of the same page
// size, still compressed when they are: a result code, or kNotFast when the general
// copy must do it.
int flatFastCopy(const char* destination, const char* source, char** message, const char* kindWord)
{
    // The destination first and writable: its library is checked for compaction at its
    // first writable open, which a read-only open before would skip.
    FlatSide to;
    if (!to.open(destination, 0))
        return kNotFast;
    FlatSide from;
    if (!from.open(source, 1)) {
        keepMessage(message, 7, kindWord, source, "read");
        return 7;
    }
    // Stored blocks are taken over as they are, without being split or joined, so both libraries
    // must use the same page size.
    if (from.m->pageSize != to.m->pageSize)
        return kNotFast;
    int sourceFileid = -1, sourceFlags = 0;
    int64_t sourceSize = 0, sourceTime = 0;
    auxdbinfo* sa =
        get_auxdbinfo(from.m, 1, from.unit, from.file, &sourceFileid, &sourceSize, &sourceTime, &sourceFlags);
    if (!sa) {
        keepMessage(message, 7, kindWord, source, "read");
        return 7;
    }
    // An exempt file's bytes are an ordinary file: the general copy takes them.
    if (sourceFlags & QZTLIB_EXEMPT)
        return kNotFast;
    int destinationAux = 0, destinationFileid = -1;
    // Looks for a copy of a file onto itself: same database record, same auxiliary database and
    // same file id. This must come before the deletion below, which would otherwise remove the
    // source.
    if (mainfiles_get(to.m, to.unit, to.file, &destinationAux, &destinationFileid, nullptr, nullptr,
                      nullptr) &&
        to.m == from.m && destinationAux == sa->auxid && destinationFileid == sourceFileid) {
        keepMessage(message, 7, kindWord, destination, "write");
        return 7;
    }
    dbfile_delete_duname_name(to.m, to.unit, to.file);
    // If no auxiliary database is available, fileid becomes -1, and the || below then skips the
    // insert that would use da. The source's size and flags go into the new row unchanged, because
    // the blocks are copied in their stored form and the flags must still describe them.
    auxdbinfo* da = get_auxdbinfo(to.m, 0, to.unit, to.file, nullptr, nullptr, nullptr, nullptr);
    int fileid = da ? auxfile_insert(da, 0, nullptr) : -1;
    if (fileid < 0 || dbmainfiles_insert_or_replace(to.m, da->auxid, fileid, to.unit, to.file, sourceSize,
                                                    sourceFlags) != 0) {
        keepMessage(message, 7, kindWord, destination, "write");
        return 7;
    }
    // The two formats locate a block differently, by page id or by offset. Both go into
    // Block::where, whose value is passed on to flat_read_stored_block.
    const bool page = flat_is_page_format(from.m) != 0;
    const char* sql = page ? "SELECT seq,pageid,size FROM auxpage WHERE fileid=? ORDER BY seq;"
                           : "SELECT seq,offset,size FROM auxblock WHERE fileid=? ORDER BY seq;";
    struct Block {
        int64_t seq, where, size;
    };
    // The block list is collected completely and the statement reset before the first block is
    // stored. Source and destination may share a database, and new rows must not show up in a
    // query that is still running.
    std::vector<Block> blocks;
    bool listed = false;
    // The auxiliary database may be marked closed at this point. It gets one attempt to reopen; if
    // it stays closed, no statement is prepared and the copy ends with result 8.
    if (sa->closed)
        auxdbinfo_reopen(sa);
    sqlite3_stmt* s = sa->closed ? nullptr : db_prepare_cached(sa->db, &sa->stmt[22], sql);
    if (!s) {
        qztlib_report("%s(): DATABASE ERROR (prepare): %s\n", "qztlibCopyFilePath2",
                      sa->db ? sqlite3_errmsg(sa->db) : "no database");
    } else if (sqlite3_bind_int(s, 1, sourceFileid) != SQLITE_OK) {
        qztlib_report("%s(): DATABASE ERROR (bind): %s\n", "qztlibCopyFilePath2", sqlite3_errmsg(sa->db));
    } else {
        while (sqlite3_step(s) == SQLITE_ROW)
            blocks.push_back(
                {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
        listed = true;
    }
    // Reset comes before release, so the cached statement goes back to its slot ready for its next
    // use and without holding a read open.
    if (s) {
        sqlite3_reset(s);
        auxdbinfo_release_stmt(sa, &sa->stmt[22]);
    }
    // An unreadable block list counts as a read failure, 8. A list that was read but is empty is a
    // valid empty file: the loop does not run and the result stays 0.
    int result = listed ? 0 : 8;
    std::vector<unsigned char> buffer(static_cast<size_t>(from.m->pageSize));
    for (const Block& b : blocks) {
        // Checks the 64-bit size from the database before it is narrowed to int for the read call.
        // A value out of range would otherwise turn into a different, plausible size.
        if (b.size < INT32_MIN || b.size > INT32_MAX) {
            result = 8;
            break;
        }
        int n = flat_read_stored_block(sa, b.where, static_cast<int>(b.size), buffer.data());
        if (n < 0) {
            result = 8;
            break;
        }
        if (flat_store_block(da, fileid, b.seq, n, buffer.data()) != 1) {
            result = 9;
            break;
        }
    }
    if (result != 0) {
        // A partial copy is no copy: its row and blocks go.
        if (result == 8)
            keepMessage(message, 8, kindWord, source, nullptr);
        else
            keepMessage(message, 9, kindWord, destination, nullptr);
        // Removes what was written under the new file id. The destination's earlier content was
        // deleted before the copy began, so after a failure it is not there to fall back on.
        dbfile_delete_auxid_fileid(to.m, da->auxid, fileid);
    }
    return result;
}

}  // namespace

// --- copy and move -----------------------------------------------------------------------

int qztlibCopyFilePath2(const char* destination, int destinationType, int flags, const char* source,
                        int sourceType, char** message, const char* kindWord)
{
    // Clears the slot first, because keepMessage writes only into an empty one.
    if (message)
        *message = nullptr;
    // A request for an exempt destination skips the block copy, since such a file's bytes live in
    // an ordinary file.
    if (sourceType == QZTLIB_TYPE_FLAT && destinationType == QZTLIB_TYPE_FLAT && !(flags & QZTLIB_EXEMPT)) {
        int fast = flatFastCopy(destination, source, message, kindWord);
        if (fast != kNotFast)
            return fast;
    }
    // The source is opened before the destination is touched, so a missing source leaves an
    // existing destination as it was.
    LibFileHandle* in = qztlibFOpenFilePath2(source, QZTLIB_READ | QZTLIB_QUIET, sourceType);
    if (!in) {
        keepMessage(message, 7, kindWord, source, "read");
        return 7;
    }
    // Guards against copying a file onto itself under another name, and must run before the
    // destination is opened for writing. Files of different library types are not compared.
    if (sourceType == destinationType && qztlibAccessFilePath2(destination, 0, destinationType) == 0) {
        LibFileHandle* existing =
            qztlibFOpenFilePath2(destination, QZTLIB_READ | QZTLIB_QUIET, destinationType);
        bool same = existing && sameFile(existing, in);
        if (existing)
            qztlibFClose(existing);
        if (same) {
            qztlibFClose(in);
            keepMessage(message, 7, kindWord, destination, "write");
            return 7;
        }
    }
    // The caller's flags are passed on with write and quiet added and read removed, whatever the
    // caller set.
    LibFileHandle* out = qztlibFOpenFilePath2(
        destination, (flags | QZTLIB_WRITE | QZTLIB_QUIET) & ~QZTLIB_READ, destinationType);
    if (!out) {
        qztlibFClose(in);
        keepMessage(message, 7, kindWord, destination, "write");
        return 7;
    }
    // Gzip data is marked compressed in the copy: data its source does not mark, and the
    // stored stream of a flat file marked compressed (copied as it is stored).
    if (file_is_gzip(in) || (flatFileHandle(in) && (in->storedFlags & QZTLIB_COMPRESSED)))
        out->storedFlags |= QZTLIB_COMPRESSED;
    int result = qztlibCopyStream(out, destination, in, source, message, kindWord);
    // The close comes first in the condition so that it happens even after a failed copy. Its
    // result matters because buffered data may be written only at this point; it is reported as 10
    // only if the copy itself had succeeded.
    if (qztlibFClose(out) != 0 && result == 0) {
        keepMessage(message, 10, kindWord, destination, nullptr);
        result = 10;
    }
    // Runs after the destination has been closed, so that a partial file is not left behind as if
    // it were complete.
    if (result != 0)
        qztlibDeleteFilePath2(destination, QZTLIB_QUIET, destinationType, nullptr);
    // A failed close of the source changes the result to 10 even when the destination is complete.
    // A move then keeps its source, because it deletes only after result 0.
    if (qztlibFClose(in) != 0) {
        keepMessage(message, 10, kindWord, source, nullptr);
        result = 10;
    }
    return result;
}

int qztlibCopyPath(const char* destination, const char* source, char** message, const char* kindWord)
{
    return qztlibCopyFilePath2(destination, qztlibLibTypeOfPath(destination), 0, source,
                               qztlibLibTypeOfPath(source), message, kindWord);
}

int qztlibCopy2(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationFile,
                int flags, qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceFile,
                char** message, const char* kindWord)
{
    // A missing library gives 7 without a message, since there is no path to name in one.
    if (!destinationLib || !sourceLib) {
        if (message)
            *message = nullptr;
        return 7;
    }
    // The temporary strings from built live until the end of the whole call expression, so their
    // c_str pointers stay valid throughout the copy.
    return qztlibCopyFilePath2(built(destinationLib, destinationUnit, destinationFile).c_str(),
                               destinationLib->type, flags, built(sourceLib, sourceUnit, sourceFile).c_str(),
                               sourceLib->type, message, kindWord);
}

int qztlibMoveFilePath2(const char* destination, int destinationType, int flags, const char* source,
                        int sourceType, char** message, const char* kindWord)
{
    // Tries the cheap way first: within one flat database a move is a rename of the row. Flat
    // libraries with different databases fall through to copy and delete.
    if (sourceType == QZTLIB_TYPE_FLAT && destinationType == QZTLIB_TYPE_FLAT && !(flags & QZTLIB_EXEMPT)) {
        if (message)
            *message = nullptr;
        FlatSide from;
        // The source is opened writable because its row will be changed, and its existence is
        // confirmed here, before the destination's old row is deleted.
        if (!from.open(source, 0) ||
            !mainfiles_get(from.m, from.unit, from.file, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            keepMessage(message, 7, kindWord, source, "read");
            return 7;
        }
        FlatSide to;
        if (!to.open(destination, 0)) {
            keepMessage(message, 7, kindWord, destination, "write");
            return 7;
        }
        if (to.m == from.m) {
            // One database: the row is renamed and no block moves.
            if (std::strcmp(to.unit, from.unit) == 0 && std::strcmp(to.file, from.file) == 0) {
                keepMessage(message, 7, kindWord, destination, "write");
                return 7;
            }
            // Frees the target name before the rename. The check above has ruled out that both
            // names are the same, in which case this would delete the file being moved.
            dbfile_delete_duname_name(to.m, to.unit, to.file);
            if (dbmainfiles_rename(to.m, to.unit, to.file, from.unit, from.file) != 0) {
                keepMessage(message, 9, kindWord, destination, nullptr);
                return 9;
            }
            return 0;
        }
    }
    int result =
        qztlibCopyFilePath2(destination, destinationType, flags, source, sourceType, message, kindWord);
    // The source goes only after a copy with result 0, so a failed move leaves it in place.
    if (result == 0)
        qztlibDeleteFilePath2(source, QZTLIB_QUIET, sourceType, nullptr);
    return result;
}

int qztlibMovePath(const char* destination, const char* source, char** message, const char* kindWord)
{
    return qztlibMoveFilePath2(destination, qztlibLibTypeOfPath(destination), 0, source,
                               qztlibLibTypeOfPath(source), message, kindWord);
}

int qztlibMove2(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationFile,
                int flags, qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceFile,
                char** message, const char* kindWord)
{
    if (!destinationLib || !sourceLib) {
        if (message)
            *message = nullptr;
        return 7;
    }
    return qztlibMoveFilePath2(built(destinationLib, destinationUnit, destinationFile).c_str(),
                               destinationLib->type, flags, built(sourceLib, sourceUnit, sourceFile).c_str(),
                               sourceLib->type, message, kindWord);
}

// Builds both file names from base, number and extension and hands them to qztlibCopy2. The
// strings are locals, so they outlive the call that uses their pointers.
int qztlibCopy2Numbered(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationBase,
                        int destinationNumber, const char* destinationExtension, int flags,
                        qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceBase,
                        int sourceNumber, const char* sourceExtension, char** message, const char* kindWord)
{
    const std::string to = qztlibNumberedString(destinationBase, destinationNumber, destinationExtension);
    const std::string from = qztlibNumberedString(sourceBase, sourceNumber, sourceExtension);
    return qztlibCopy2(destinationLib, destinationUnit, to.c_str(), flags, sourceLib, sourceUnit,
                       from.c_str(), message, kindWord);
}

int qztlibMove2Numbered(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationBase,
                        int destinationNumber, const char* destinationExtension, int flags,
                        qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceBase,
                        int sourceNumber, const char* sourceExtension, char** message, const char* kindWord)
{
    const std::string to = qztlibNumberedString(destinationBase, destinationNumber, destinationExtension);
    const std::string from = qztlibNumberedString(sourceBase, sourceNumber, sourceExtension);
    return qztlibMove2(destinationLib, destinationUnit, to.c_str(), flags, sourceLib, sourceUnit,
                       from.c_str(), message, kindWord);
}

// --- temporary files -----------------------------------------------------------------------

LibFileHandle* qztlibMkstempFilePath2(char* pathTemplate, int type)
{
    // The lambda reads pathTemplate on each call, after makeTemp has written a new ending into it,
    // so every attempt opens a different path.
    return makeTemp(pathTemplate, [&] { return qztlibFOpenFilePath2(pathTemplate, kTempFlags, type); });
}

LibFileHandle* qztlibMkstemp2(qztlibinfo* lib, const char* unit, char* nameTemplate)
{
    return makeTemp(nameTemplate, [&] { return qztlibFOpen3(lib, unit, nameTemplate, kTempFlags, 0); });
}

// Creates the directory if needed, then the file, then sets its mode, and opens a stream only when
// the caller wants a handle. The report flag switches messages and does not change the outcome.
// The returned name is a nopool copy, independent of both dstr arguments.
char* qztlibMakeTempFileIn(dstr* directory, dstr* pathTemplate, LibFileHandle** out, const char* prefix,
                           int report)
{
    if (out)
        *out = nullptr;
    const char* dir = dstrValue(directory);
    // An empty directory text means that there is nothing to create.
    if (*dir && !makeDirectory(dir)) {
        if (report)
            msgReport1933(noOrigin(), 0, dir);
        return nullptr;
    }
    int fd = make_temp_fd(dstrValue(pathTemplate));
    if (fd < 0) {
        if (report)
            msgReport1934(noOrigin(), 0, dstrValue(pathTemplate), prefix ? prefix : "");
        return nullptr;
    }
    const char* path = dstrValue(pathTemplate);
    // Gives the file the permissions an ordinary new file would get: with a umask of 022, 0666
    // becomes 0644. On failure both the descriptor and the file are given up.
    if (plat_fchmod(fd, 0666 & ~plat_umask_get()) != 0) {
        if (report)
            msgReport3(noOrigin(), MSG_F_ERRNO, "chmod", "");
        plat_close(fd);
        plat_unlink(path);
        return nullptr;
    }
    if (out) {
        // Once fdopen succeeds the stream owns the descriptor, so it must not be closed
        // separately. The explicit close and unlink therefore belong to the failure branch alone.
        FILE* f = ::fdopen(fd, "wb+");
        if (!f) {
            if (report)
                msgReport3(noOrigin(), MSG_F_ERRNO, "fdopen", "");
            plat_close(fd);
            plat_unlink(path);
            return nullptr;
        }
        *out = qztlibFdOpenPlainFile(nullptr, path, QZTLIB_READ | QZTLIB_WRITE, QZTLIB_STDIO, 1, -1, f);
    } else if (plat_close(fd) != 0) {
        if (report)
            msgReport3(noOrigin(), MSG_F_ERRNO, "close", "");
        return nullptr;
    }
    return nopool_strdup(path);
}

// Derives directory and template from path, so the temporary file is placed by
// temp_name_for_path's rules. Both buffers can be freed before returning because the result is a
// copy of its own.
char* qztlibMakeTempFile(const char* path, LibFileHandle** out, const char* prefix)
{
    dstr directory, templ;
    dstrInit(&directory);
    dstrInit(&templ);
    temp_name_for_path(path, &directory, &templ);
    char* result = qztlibMakeTempFileIn(&directory, &templ, out, prefix, 1);
    dstrFree(&directory);
    dstrFree(&templ);
    return result;
}

// --- tests and paths -------------------------------------------------------------------------

int qztlibIsDirectoryPath(const char* path)
{
    // A path whose status cannot be read gives 0 here and in qztlibIsFilePath, so a 0 from one
    // does not imply a 1 from the other.
    QztlibStat st{};
    return qztlibStatPath(path, &st) == 0 && st.isDirectory ? 1 : 0;
}

int qztlibIsFilePath(const char* path)
{
    QztlibStat st{};
    return qztlibStatPath(path, &st) == 0 && !st.isDirectory ? 1 : 0;
}

int qztlibIsFile2(qztlibinfo* lib, const char* unit, const char* file)
{
    QztlibStat st{};
    return qztlibStat2(lib, unit, file, &st) == 0 && !st.isDirectory ? 1 : 0;
}

int qztlibIsFile2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                          const char* extension)
{
    return qztlibIsFile2(lib, unit, qztlibNumberedString(base, number, extension).c_str());
}

char* qztlibOSPathForRead(const char* path)
{
    if (!path)
        return nullptr;
    // For a flat library the exempt file's path is used if there is one; otherwise the path comes
    // back as given. Unlike the write and append variants, this one has a fallback.
    if (qztlibLibTypeOfPath(path) == QZTLIB_TYPE_FLAT)
        if (char* exempt = exempt_file_path(path, QZTLIB_READ | QZTLIB_QUIET))
            return exempt;
    return nopool_strdup(path);
}

char* qztlibOSPathForWrite(const char* path)
{
    if (!path)
        return nullptr;
    if (qztlibLibTypeOfPath(path) != QZTLIB_TYPE_FLAT)
        return nopool_strdup(path);
    // Returns what exempt_file_path gives, without falling back to the flat path, so callers must
    // be ready for NULL.
    return exempt_file_path(path, QZTLIB_READ | QZTLIB_WRITE | QZTLIB_EXEMPT | QZTLIB_QUIET);
}

char* qztlibOSPathForAppend(const char* path)
{
    if (!path)
        return nullptr;
    if (qztlibLibTypeOfPath(path) != QZTLIB_TYPE_FLAT)
        return nopool_strdup(path);
    return exempt_file_path(path, QZTLIB_READ | QZTLIB_APPEND | QZTLIB_UNIT_DB | QZTLIB_EXEMPT |
                                      QZTLIB_DB_BY_FLAGS | QZTLIB_QUIET);
}

// For a directory library the path is built without checking that the file exists. For a flat one
// the result is non-NULL only if the file is recorded, is flagged exempt and its ordinary file is
// present. The caller frees the text with nopool_free.
char* qztlibExemptPath(qztlibinfo* lib, const char* unit, const char* file)
{
    if (!lib)
        return nullptr;
    if (lib->type == QZTLIB_TYPE_DIRECTORY)
        return nopool_strdup(built(lib, unit, file).c_str());
    dbinfo* m = qztlibFlatRecord(lib);
    if (!m || !unit || !file)
        return nullptr;
    int auxid = 0, fileid = -1, flags = 0;
    if (!mainfiles_get(m, unit, file, &auxid, &fileid, nullptr, nullptr, &flags) || !(flags & QZTLIB_EXEMPT))
        return nullptr;
    auxdbinfo* a = auxdbinfo_get(m, auxid, m->generation, 1);
    char* p = a ? exempt_path_of(a, fileid) : nullptr;
    // The database row may outlast the file it refers to, so the path is tested and freed again
    // when nothing is there.
    if (p && plat_access(p, 0) != 0) {
        nopool_free(p);
        return nullptr;
    }
    return p;
}

char* qztlibExemptPathNumbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                               const char* extension)
{
    return qztlibExemptPath(lib, unit, qztlibNumberedString(base, number, extension).c_str());
}

void qztlibListFiles(const char* path, LibFileHandle* out)
{
    if (!path || !out)
        return;
    if (qztlibPathLibraryType(path) == QZTLIB_TYPE_FLAT) {
        char* library = nullptr;
        if (qztlibParsePath(path, &library, nullptr, nullptr))
            flatDirectoryList(library, path, out);
        nopool_free(library);
        return;
    }
    PlatFileInfo sb;
    if (plat_stat(path, &sb) != 0)
        return;
    if (!sb.is_dir) {
        listLine(out, path);
        return;
    }
    std::string dir = path;
    // Strips trailing slashes so that lines read "lib/a" and not "lib//a". The size test keeps "/"
    // from shrinking to an empty name.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    listTree(out, dir);
}

// Appends each extension to base, so base must come without one: "u/x" removes "u/x.dat",
// "u/x.psm" and so on. A unit need not have all of these files, so the deletions are quiet.
void libdirDeleteUnitFiles(const char* base, int type)
{
    static const char* const kExtensions[] = {".dat",   ".psm", ".psm64", ".asm", ".asm64", ".prw",
                                              ".prw64", ".rw",  ".rw64",  ".dt2", ".dbs"};
    for (const char* ext : kExtensions) {
        std::string path = std::string(base ? base : "") + ext;
        qztlibDeleteFilePath2(path.c_str(), QZTLIB_QUIET, type, nullptr);
    }
}

// Returns a string literal, which the caller must not free. With caseInsensitive set "STD" matches
// "std"; otherwise the spelling must be exact. NULL means that the name is not in the table.
const char* libdirBuiltinPackageLibrary(const char* name, int caseInsensitive)
{
    static const char* const kPackages[] = {"std",       "qzt_cstdlib", "qzt_cstring", "qzt_fli",
                                            "qzt_debug", "qzt_scdpi",   "qzt_fcover"};
    if (!name)
        return nullptr;
    for (const char* p : kPackages)
        if (caseInsensitive ? strcasecmp(p, name) == 0 : std::strcmp(p, name) == 0)
            return "sv_std";
    return nullptr;
}
