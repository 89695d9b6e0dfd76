// Walking the entries of one directory.
#include "platform/dir_walk.h"

#include "platform/fault.h"

#include <cerrno>
#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

namespace {
DIR* as_dir(void* p) { return static_cast<DIR*>(p); }
}  // namespace

PlatDir::~PlatDir()
{
    if (dir_)
        closedir(as_dir(dir_));
}

int PlatDir::open(const char* path)
{
    // An earlier listing is ended first, so one object can be reused without leaking its handle.
    // If the open then fails, dir_ is null.
    close();
    if (int err = plat_fault_take(PlatOp::opendir))
        return errno = err;
    dir_ = opendir(path);
    if (!dir_)
        return errno;
    path_ = path;
    return 0;
}

bool PlatDir::next(PlatDirEntry* e)
{
    if (!dir_) {
        errno = EBADF;
        return false;
    }
    // readdir returns null both at the end and on an error, and leaves errno alone at the end, so
    // a stale value would look like a read error.
    errno = 0;
    dirent* d = readdir(as_dir(dir_));
    if (!d)
        return false;
    e->name = d->d_name;
    if (d->d_type != DT_UNKNOWN) {
        e->is_dir = d->d_type == DT_DIR;
    } else {
        // Some file systems do not fill in the type; ask, without following links.
        struct stat st {};
        std::string full = path_ + "/" + e->name;
        e->is_dir = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // A failed lstat above may have left errno set, though the entry itself is valid.
    errno = 0;
    return true;
}

int PlatDir::close()
{
    if (!dir_)
        return 0;
    int rc = closedir(as_dir(dir_));
    // Cleared whatever closedir returned: the handle is gone either way, and the destructor must
    // not close it again.
    dir_ = nullptr;
    if (int err = plat_fault_take(PlatOp::closedir))
        return errno = err;
    return rc == 0 ? 0 : errno;
}

int plat_glob(const char* pattern, std::vector<std::string>* out)
{
    glob_t found{};
    const int rc = glob(pattern, 0, nullptr, &found);
    int count = 0;
    if (rc == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            out->emplace_back(found.gl_pathv[i]);
        count = static_cast<int>(found.gl_pathc);
    }
    globfree(&found);
    return rc == 0 || rc == GLOB_NOMATCH ? count : -1;
}
