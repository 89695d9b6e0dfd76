// The trofs Tcl package: archives mounted as a read-only Tcl file system.
#include "base/trofs.h"

#include "base/trofs_archive.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"

#include <tcl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Serves files out of mounted archives by implementing Tcl's file system callbacks over one
// process-wide list of mounts. Tcl asks fs_path_in whether a path belongs here; the stat, access,
// open and glob callbacks then resolve it afresh through locate, from normalised path to mount to
// archive entry. Opening a file copies its contents into a FileChannel, which the channel
// callbacks read without going back to the archive. The script commands normalise their arguments
// and pass them to trofs_mount and trofs_unmount. Registration has to precede a mount, and Tcl
// must be told after the list changes.
struct Mount {
    std::string point;  // normalised, no trailing '/'
    std::unique_ptr<TrofsArchive> archive;
};

// Held by pointer so that a Mount keeps its address when the vector grows; a Place refers to one
// by raw pointer and must not outlive an unmount.
std::vector<std::unique_ptr<Mount>> g_mounts;
bool g_registered = false;

// A path inside a mount: the mount and the index of its entry (kTrofsRootParent for the
// mount point itself).
struct Place {
    // Null when the path lies in no mount. Callers test found first, since that also guarantees a
    // mount to dereference.
    const Mount* mount = nullptr;
    uint32_t index = 0;
    bool found = false;  // false: inside a mount but no such entry
};

// The mount that holds the normalised path text, and the path relative to it.
const Mount* mount_of(std::string_view path, std::string_view* relative)
{
    for (const auto& m : g_mounts) {
        // A shared prefix is not enough: with a mount at "/app", "/application" passes this test
        // but is turned down below, because the character after the prefix is not '/'.
        // "/app/lib/x.tcl" gives "lib/x.tcl", and "/app" itself gives an empty relative path.
        if (path.size() < m->point.size() || path.compare(0, m->point.size(), m->point) != 0)
            continue;
        if (path.size() == m->point.size()) {
            *relative = {};
            return m.get();
        }
        if (path[m->point.size()] == '/') {
            *relative = path.substr(m->point.size() + 1);
            return m.get();
        }
    }
    return nullptr;
}

// Resolves a path in two steps, mount then entry. Outside all mounts the result has a null mount;
// inside one but without a matching entry, mount is set and found stays false.
Place locate(Tcl_Obj* path)
{
    Place place;
    // Tcl owns the normalised object, so it is not released here; relative is a view into its
    // string and is used up before this function returns.
    Tcl_Obj* normal = Tcl_FSGetNormalizedPath(nullptr, path);
    if (!normal)
        return place;
    std::string_view relative;
    place.mount = mount_of(Tcl_GetString(normal), &relative);
    if (!place.mount)
        return place;
    const int64_t index = place.mount->archive->find(relative);
    // The search gives -1 for a miss. The mount point itself comes back as kTrofsRootParent, which
    // counts as found although no entry stands behind it.
    if (index >= 0) {
        place.found = true;
        place.index = uint32_t(index);
    }
    return place;
}

bool is_dir(const Place& p)
{
    // The root test must come first: kTrofsRootParent is a marker, not an index that entry() could
    // look up. Requires a place that was found.
    return p.index == kTrofsRootParent || p.mount->archive->entry(p.index).kind == TrofsKind::directory;
}

// --- channel over a file's contents, read whole at open --------------------------------

struct FileChannel {
    std::string data;
    // Never beyond data.size(): reading advances by at most what is left and seeking clamps, so
    // the subtraction in channel_input cannot wrap.
    size_t position = 0;
};

int channel_close(ClientData data, Tcl_Interp*)
{
    // Takes back the ownership that fs_open released to Tcl; the contents are freed on return.
    std::unique_ptr<FileChannel> owned(static_cast<FileChannel*>(data));
    return 0;
}

int channel_input(ClientData data, char* buf, int size, int* error)
{
    auto* c = static_cast<FileChannel*>(data);
    *error = 0;
    const size_t left = c->data.size() - c->position;
    // With 10 bytes held and position 8, a request for 4096 copies 2; the next one copies 0, which
    // Tcl takes as end of file. A negative size counts as 0.
    const size_t n = std::min(left, size_t(size < 0 ? 0 : size));
    memcpy(buf, c->data.data() + c->position, n);
    c->position += n;
    return int(n);
}

int channel_output(ClientData, const char*, int, int* error)
{
    *error = EROFS;
    return -1;
}

Tcl_WideInt channel_wide_seek(ClientData data, Tcl_WideInt offset, int mode, int* error)
{
    auto* c = static_cast<FileChannel*>(data);
    // Base stays 0 for SEEK_SET. With 100 bytes held, SEEK_END and -20 lead to 80, while SEEK_END
    // and -101 fall before the start and fail with the position unchanged.
    Tcl_WideInt base = 0;
    if (mode == SEEK_CUR)
        base = Tcl_WideInt(c->position);
    if (mode == SEEK_END)
        base = Tcl_WideInt(c->data.size());
    if (offset < -base) {  // before the start; base + offset cannot overflow past this
        *error = EINVAL;
        return -1;
    }
    const Tcl_WideInt target = base + offset;
    // Past the end reads as end of file.
    c->position = size_t(std::min<Tcl_WideInt>(target, Tcl_WideInt(c->data.size())));
    *error = 0;
    return target;
}

int channel_seek(ClientData data, long offset, int mode, int* error)
{
    return int(channel_wide_seek(data, offset, mode, error));
}

void channel_watch(ClientData, int) {}

// The bytes live in memory, so there is no system handle to give out.
int channel_handle(ClientData, int, ClientData*) { return TCL_ERROR; }

// Tcl keeps a pointer to this table for as long as a channel exists, hence the static storage.
// With both seek slots filled, Tcl prefers the wide one.
Tcl_ChannelType g_channel_type = {
    "trofs",                // typeName
    TCL_CHANNEL_VERSION_5,  // version
    channel_close,          // closeProc
    channel_input,          // inputProc
    channel_output,         // outputProc
    channel_seek,           // seekProc
    nullptr,                // setOptionProc
    nullptr,                // getOptionProc
    channel_watch,          // watchProc
    channel_handle,         // getHandleProc
    nullptr,                // close2Proc
    nullptr,                // blockModeProc
    nullptr,                // flushProc
    nullptr,                // handlerProc
    channel_wide_seek,      // wideSeekProc
    nullptr,                // threadActionProc
    nullptr,                // truncateProc
};

// --- file system procedures --------------------------------------------------------------

int fs_path_in(Tcl_Obj* path, ClientData* client)
{
    Tcl_Obj* normal = Tcl_FSGetNormalizedPath(nullptr, path);
    if (!normal)
        return -1;
    std::string_view relative;
    if (!mount_of(Tcl_GetString(normal), &relative))
        return -1;
    *client = nullptr;
    return TCL_OK;
}

Tcl_Obj* fs_separator(Tcl_Obj*) { return Tcl_NewStringObj("/", 1); }

int fs_stat(Tcl_Obj* path, Tcl_StatBuf* buf)
{
    const Place p = locate(path);
    if (!p.found) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    const bool dir = is_dir(p);
    PlatFileInfo info;
    info.is_dir = dir;
    info.is_regular = !dir;
    info.mode = dir ? 0555 : 0444;
    info.size = dir ? 0 : Tcl_WideInt(p.mount->archive->entry(p.index).size);
    // Numbers are distinct within one archive: the mount point is 1, entry 0 is 2, entry 5 is 7.
    info.ino = p.index == kTrofsRootParent ? 1 : p.index + 2;
    // Entries carry no times of their own, so everything in a mount reports the time of the
    // archive file.
    info.mtime = p.mount->archive->mtime();
    plat_stat_record_fill(buf, info, dir ? 2 : 1, 4096);
    return 0;
}

int fs_access(Tcl_Obj* path, int mode)
{
    const Place p = locate(path);
    if (!p.found) {
        Tcl_SetErrno(ENOENT);
        return -1;
    }
    // Existence is settled before this, so a missing path reports ENOENT even when write access is
    // asked for. Read and existence checks fall through to success.
    if (mode & PLAT_ACCESS_WRITE) {
        Tcl_SetErrno(EROFS);
        return -1;
    }
    // Execute on a directory means permission to search it, which is granted; files have mode 0444
    // and are refused.
    if ((mode & PLAT_ACCESS_EXEC) && !is_dir(p)) {
        Tcl_SetErrno(EACCES);
        return -1;
    }
    return 0;
}

Tcl_Channel fs_open(Tcl_Interp* interp, Tcl_Obj* path, int mode, int)
{
    const Place p = locate(path);
    int error = 0;
    auto channel = std::make_unique<FileChannel>();
    // Tcl hands the system's open flags on.
    const unsigned how = plat_open_flags_from_os(mode);
    // Any intent to change is refused before the archive is read. An existing path, or a missing
    // one with the create flag, gives EROFS; a missing path opened for writing without create
    // gives ENOENT, as there is nothing to open.
    if ((how & (PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_TRUNC | PLAT_OPEN_APPEND)) != 0) {
        error = p.found ? EROFS : (how & PLAT_OPEN_CREATE ? EROFS : ENOENT);
    } else if (!p.found) {
        error = ENOENT;
    } else if (is_dir(p)) {
        // This test has to precede the read, because the mount point has no entry for read() to
        // look up.
        error = EISDIR;
    } else if (!p.mount->archive->read(p.index, &channel->data)) {
        error = errno ? errno : EIO;
    }
    if (error != 0) {
        // Set before the message is built: Tcl_PosixError takes its text from Tcl's errno and also
        // fills in errorCode. Without an interpreter, errno is all the caller gets.
        Tcl_SetErrno(error);
        if (interp)
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(path),
                                                   Tcl_PosixError(interp)));
        return nullptr;
    }
    // Channel names must be unique within an interpreter; the counter runs across all mounts and
    // gives "trofs1", "trofs2" and so on.
    static unsigned serial = 0;
    char name[32];
    snprintf(name, sizeof name, "trofs%u", ++serial);
    Tcl_Channel chan = Tcl_CreateChannel(&g_channel_type, name, channel.get(), TCL_READABLE);
    // Until the channel exists the unique_ptr still owns the contents, so a failed creation frees
    // them.
    if (chan)
        channel.release();  // the channel's close procedure owns it now
    return chan;
}

// Whether a name passes glob's type and permission filters.
bool types_match(const TrofsEntry* e, bool dir, const char* name, const char* pattern,
                 Tcl_GlobTypeData* types)
{
    const bool hidden = name[0] == '.';
    // Asking for hidden names excludes the visible ones. Without that request a dot name passes
    // only if the pattern itself starts with a dot: "*" skips ".x", ".*" finds it.
    if (types && (types->perm & TCL_GLOB_PERM_HIDDEN)) {
        if (!hidden)
            return false;
    } else if (hidden && pattern && pattern[0] != '.') {
        return false;
    }
    if (types) {
        // Nothing in an archive is writable, so a filter on write permission matches nothing.
        if (types->perm & TCL_GLOB_PERM_W)
            return false;
        if ((types->perm & TCL_GLOB_PERM_X) && !dir)
            return false;
        if (types->type != 0) {
            // The wanted types are alternatives: with both the directory and file bits set, either
            // kind passes. If just other bits remain, such as links, nothing does.
            const int want = types->type & ~TCL_GLOB_TYPE_MOUNT;
            if (want != 0 && !((want & TCL_GLOB_TYPE_DIR) && dir) && !((want & TCL_GLOB_TYPE_FILE) && !dir))
                return false;
        }
    }
    (void)e;
    return true;
}

int fs_match(Tcl_Interp*, Tcl_Obj* result, Tcl_Obj* path, const char* pattern, Tcl_GlobTypeData* types)
{
    // Tcl asks about mounts separately because the directory being listed usually belongs to
    // another file system, which knows nothing of them. This branch therefore compares path text
    // and does not use locate.
    if (types && (types->type & TCL_GLOB_TYPE_MOUNT)) {
        // Mount points directly inside the directory path (which may belong to any system).
        Tcl_Obj* normal = Tcl_FSGetNormalizedPath(nullptr, path);
        if (!normal)
            return TCL_OK;
        std::string dir = Tcl_GetString(normal);
        if (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        for (const auto& m : g_mounts) {
            const size_t slash = m->point.rfind('/');
            // "/app/lib" splits into parent "/app" and tail "lib". For "/lib" the slash is at 0,
            // and one character is kept so that the parent is "/" and not empty.
            std::string parent = m->point.substr(0, slash == 0 ? 1 : slash);
            const std::string tail = m->point.substr(slash + 1);
            if (parent != dir || !Tcl_StringMatch(tail.c_str(), pattern ? pattern : "*"))
                continue;
            Tcl_Obj* name = Tcl_NewStringObj(tail.c_str(), -1);
            // The join takes an array of objects, here of length one. Holding a reference across
            // the call keeps name alive, and dropping it afterwards frees the object unless the
            // joined path has kept it.
            Tcl_IncrRefCount(name);
            Tcl_ListObjAppendElement(nullptr, result, Tcl_FSJoinToPath(path, 1, &name));
            Tcl_DecrRefCount(name);
        }
        return TCL_OK;
    }
    const Place p = locate(path);
    // A missing directory yields an empty result, not an error.
    if (!p.found)
        return TCL_OK;
    // Tcl passes no pattern when it wants a single path tested against the type filters; "x"
    // stands in as a visible name so the dot rule does not apply.
    if (pattern == nullptr) {
        // The path itself, when it passes the filters.
        const TrofsEntry* e = p.index == kTrofsRootParent ? nullptr : &p.mount->archive->entry(p.index);
        if (types_match(e, is_dir(p), "x", nullptr, types))
            Tcl_ListObjAppendElement(nullptr, result, path);
        return TCL_OK;
    }
    if (!is_dir(p))
        return TCL_OK;
    const auto& children = p.index == kTrofsRootParent ? p.mount->archive->root_children()
                                                       : p.mount->archive->entry(p.index).children;
    for (uint32_t child : children) {
        const TrofsEntry& e = p.mount->archive->entry(child);
        if (!Tcl_StringMatch(e.name.c_str(), pattern))
            continue;
        if (!types_match(&e, e.kind == TrofsKind::directory, e.name.c_str(), pattern, types))
            continue;
        Tcl_Obj* name = Tcl_NewStringObj(e.name.data(), int(e.name.size()));
        Tcl_IncrRefCount(name);
        Tcl_ListObjAppendElement(nullptr, result, Tcl_FSJoinToPath(path, 1, &name));
        Tcl_DecrRefCount(name);
    }
    return TCL_OK;
}

int fs_read_only(Tcl_Obj*)
{
    Tcl_SetErrno(EROFS);
    return -1;
}
int fs_remove_dir(Tcl_Obj* path, int, Tcl_Obj** error)
{
    *error = path;
    Tcl_IncrRefCount(path);
    Tcl_SetErrno(EROFS);
    return -1;
}
int fs_utime(Tcl_Obj*, struct utimbuf*)
{
    Tcl_SetErrno(EROFS);
    return -1;
}

const char* const g_no_attributes[] = {nullptr};
// An empty, null-terminated list means that "file attributes" has no options to offer for these
// paths.
const char* const* fs_attr_strings(Tcl_Obj*, Tcl_Obj**) { return g_no_attributes; }
int fs_attr_get(Tcl_Interp*, int, Tcl_Obj*, Tcl_Obj**) { return TCL_ERROR; }
int fs_attr_set(Tcl_Interp*, int, Tcl_Obj*, Tcl_Obj*)
{
    Tcl_SetErrno(EROFS);
    return TCL_ERROR;
}

// A null slot makes Tcl use its own fallback or report the operation as unsupported; copying a
// file out, for instance, goes through ordinary channels. One procedure serves stat and lstat
// because archives hold directories and files, never links.
Tcl_Filesystem g_filesystem = {
    "trofs",                   // typeName
    sizeof(Tcl_Filesystem),    // structureLength
    TCL_FILESYSTEM_VERSION_1,  // version
    fs_path_in,                // pathInFilesystemProc
    nullptr,                   // dupInternalRepProc
    nullptr,                   // freeInternalRepProc
    nullptr,                   // internalToNormalizedProc
    nullptr,                   // createInternalRepProc
    nullptr,                   // normalizePathProc
    nullptr,                   // filesystemPathTypeProc
    fs_separator,              // filesystemSeparatorProc
    fs_stat,                   // statProc
    fs_access,                 // accessProc
    fs_open,                   // openFileChannelProc
    fs_match,                  // matchInDirectoryProc
    fs_utime,                  // utimeProc
    nullptr,                   // linkProc
    nullptr,                   // listVolumesProc
    fs_attr_strings,           // fileAttrStringsProc
    fs_attr_get,               // fileAttrsGetProc
    fs_attr_set,               // fileAttrsSetProc
    fs_read_only,              // createDirectoryProc
    fs_remove_dir,             // removeDirectoryProc
    fs_read_only,              // deleteFileProc
    nullptr,                   // copyFileProc
    nullptr,                   // renameFileProc
    nullptr,                   // copyDirectoryProc
    fs_stat,                   // lstatProc
    nullptr,                   // loadFileProc
    nullptr,                   // getCwdProc
    nullptr,                   // chdirProc
};

void register_filesystem()
{
    // Reached from trofs_mount and from package entry in each interpreter, while the file system
    // is shared by the process; the flag keeps it from being registered again.
    if (g_registered)
        return;
    Tcl_FSRegister(nullptr, &g_filesystem);
    g_registered = true;
}

// --- commands ------------------------------------------------------------------------------

std::string normalized(Tcl_Interp* interp, Tcl_Obj* path)
{
    Tcl_Obj* normal = Tcl_FSGetNormalizedPath(interp, path);
    // Falls back to the text as given when Tcl cannot normalise it, leaving trofs_mount or
    // trofs_unmount to reject it.
    return normal ? Tcl_GetString(normal) : Tcl_GetString(path);
}

int cmd_mount(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "archive mountpoint");
        return TCL_ERROR;
    }
    const std::string archive = normalized(interp, objv[1]);
    const std::string point = normalized(interp, objv[2]);
    std::string error;
    if (trofs_mount(archive.c_str(), point.c_str(), &error) != 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(error.c_str(), -1));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(point.c_str(), -1));
    return TCL_OK;
}

int cmd_unmount(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "mountpoint");
        return TCL_ERROR;
    }
    std::string error;
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // throughout the call.
    if (trofs_unmount(normalized(interp, objv[1]).c_str(), &error) != 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(error.c_str(), -1));
        return TCL_ERROR;
    }
    return TCL_OK;
}

}  // namespace

int trofs_mount(const char* archive, const char* mountpoint, std::string* error)
{
    // Comes before the existence test so that Tcl also asks the mounted archives: a second mount
    // at the same point finds the first one's root and is refused.
    register_filesystem();
    std::string point = mountpoint;
    // mount_of expects a point without a trailing slash, so "/app/" becomes "/app". A lone "/" is
    // left as it is.
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    Tcl_Obj* path = Tcl_NewStringObj(point.c_str(), -1);
    Tcl_IncrRefCount(path);
    const bool exists = Tcl_FSAccess(path, PLAT_ACCESS_EXISTS) == 0;
    Tcl_DecrRefCount(path);
    // An empty or relative mount point is refused with the same message as an existing one.
    if (exists || point.empty() || point[0] != '/') {
        *error = "could not mount onto " + point + ": file exists";
        return -1;
    }
    std::string why;
    // The archive is opened and checked in full before the list is touched, so a failure leaves
    // the mounts as they were.
    auto opened = TrofsArchive::open(archive, &why);
    if (!opened) {
        *error = std::string("could not mount ") + archive + ": " + why;
        return -1;
    }
    auto m = std::make_unique<Mount>();
    m->point = point;
    m->archive = std::move(opened);
    g_mounts.push_back(std::move(m));
    // Tcl caches which file system a path belongs to, and the access test above may have done so
    // for this very path. This call discards those answers; without it the new mount could go
    // unnoticed.
    Tcl_FSMountsChanged(&g_filesystem);
    return 0;
}

int trofs_unmount(const char* mountpoint, std::string* error)
{
    std::string point = mountpoint;
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    for (auto it = g_mounts.begin(); it != g_mounts.end(); ++it) {
        if ((*it)->point == point) {
            // Destroys the archive along with its mount. Channels already open go on reading,
            // since each holds its own copy of the contents. The loop returns at once, as the
            // iterator is no longer valid.
            g_mounts.erase(it);
            Tcl_FSMountsChanged(&g_filesystem);
            return 0;
        }
    }
    *error = point + " is not a trofs mount point";
    return -1;
}

int trofs_is_mounted(const char* mountpoint)
{
    // Compares the text exactly: unlike mounting and unmounting, it strips no trailing slash, so
    // "/app/" is not recognised as "/app".
    for (const auto& m : g_mounts)
        if (m->point == mountpoint)
            return 1;
    return 0;
}

void trofs_unmount_all()
{
    // With nothing mounted there is no reason to make Tcl drop its cached path information.
    if (g_mounts.empty())
        return;
    g_mounts.clear();
    Tcl_FSMountsChanged(&g_filesystem);
}

extern "C" int Trofs_Init(Tcl_Interp* interp)
{
    if (Tcl_PkgRequire(interp, "Tcl", "8.6", 0) == nullptr)
        return TCL_ERROR;
    // The commands are created per interpreter, the file system once per process. Both are in
    // place before the library script runs, so the script can use them.
    register_filesystem();
    Tcl_CreateObjCommand(interp, "trofs::mount", cmd_mount, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "trofs::unmount", cmd_unmount, nullptr, nullptr);
    if (Tcl_PkgProvide(interp, "trofs", kTrofsPackageVersion) != TCL_OK)
        return TCL_ERROR;
    return Tcl_Eval(interp, "tcl_findLibrary trofs 0.4.8 0.4.8 trofs.tcl TROFS_LIBRARY trofs::library");
}
