// Where a conversion writes its ZVX file: the temporary beside the target, its signal
// handlers and its rename into place.
#include "vcd/vcd_conv_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "base/temp_file.h"
#include "platform/errno_text.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "platform/signals.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Output {
    std::string place;      // the file the temporary replaces (a link's file, not the link)
    std::string temporary;  // empty when there is none
    std::string writePath;  // what the writer opens
    int fd = -1;            // the temporary, kept open to flush it at the commit
    PlatSignalSaved before[3];
    bool installed[3] = {false, false, false};
};

Output g_output;
// The path the handler removes: set only while the temporary exists. Read in the
// handler, so an atomic pointer (lock-free) and never a string that could be moving.
std::atomic<const char*> g_armed{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void removeTemporaryAndStop(int sig)
{
    // Only async-signal-safe calls here: the threads of the conversion go on until the
    // signal, delivered again with its default action, ends the process.
    if (const char* path = g_armed.exchange(nullptr))
        plat_unlink(path);
    plat_signal_default(sig);
    plat_signal_raise(sig);
}

void installHandlers()
{
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_output.installed[i])
            continue;
        // A signal the caller chose to ignore (a run in the background) stays ignored.
        if (plat_signal_catch(kSignals[i], removeTemporaryAndStop, kSignals,
                              static_cast<int>(std::size(kSignals)), false, true, &g_output.before[i]) == 0)
            g_output.installed[i] = true;
    }
}

void restoreHandlers()
{
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_output.installed[i])
            plat_signal_restore(kSignals[i], &g_output.before[i]);
        g_output.installed[i] = false;
    }
}

// Forgets the temporary (already renamed or to be removed by the caller).
void disarm()
{
    g_armed.store(nullptr);
    restoreHandlers();
    if (g_output.fd >= 0)
        plat_close(g_output.fd);
    g_output.fd = -1;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the temporary for `place`; the descriptor or -1 with errno.
int createTemporary(const std::string& place, std::string* made)
{
    std::string name = place + ".tmpXXXXXX";
    int fd = make_temp_fd(name.data());
    if (fd < 0 && errno == ENAMETOOLONG) {
        // A name at the folder's limit has no room for the suffix; the folder still
        // takes a short one.
        name = folderOf(place) + "/zvx.tmpXXXXXX";
        fd = make_temp_fd(name.data());
    }
    if (fd >= 0)
        *made = name;
    return fd;
}

}  // namespace

int vcdOutputBegin(const std::string& target, const char* inputPath, std::string* reason)
{
    vcdOutputAbandon();
    g_output.place = target;
    g_output.writePath = target;
    PlatFileInfo to;
    const bool exists = plat_stat(target.c_str(), &to) == 0;
    if (!exists && errno != ENOENT) {
        *reason = plat_errno_text(errno);
        return -1;
    }
    PlatFileInfo from;
    const bool haveInput =
        inputPath ? plat_stat(inputPath, &from) == 0 : plat_fstat(PLAT_STDIN_FD, &from) == 0;
    if (exists && haveInput && plat_same_file(to, from)) {
        *reason = "it is the VCD file being read";
        return -1;
    }
    if (exists && to.is_dir) {
        *reason = plat_errno_text(EISDIR);
        return -1;
    }
    if (exists && !to.is_regular)
        return 0;  // a device or a pipe: there is nothing to keep and nothing to rename
    if (exists && plat_access(target.c_str(), 2) != 0) {
        *reason = plat_errno_text(errno);
        return -1;
    }
    // Through a link the file is replaced, not the link.
    PlatFileInfo link;
    if (exists && plat_lstat(target.c_str(), &link) == 0 && link.is_link) {
        std::string real;
        if (plat_realpath(target.c_str(), &real))
            g_output.place = std::move(real);
    }
    installHandlers();
    std::string made;
    const int fd = createTemporary(g_output.place, &made);
    if (fd < 0) {
        *reason = plat_errno_text(errno);
        restoreHandlers();
        return -1;
    }
    g_output.temporary = std::move(made);
    g_armed.store(g_output.temporary.c_str());
    g_output.fd = fd;
    g_output.writePath = g_output.temporary;
    // The log gets the mode of the file it replaces, else that of a new file.
    const unsigned mode = exists ? to.mode : (0666 & ~plat_umask_get());
    (void)plat_fchmod(fd, mode);
    return 0;
}

const char* vcdOutputWritePath() { return g_output.writePath.c_str(); }

int vcdOutputCommit(std::string* reason)
{
    if (g_output.temporary.empty())
        return 0;
    if (plat_replace_durably(g_output.temporary.c_str(), g_output.place.c_str(), g_output.fd) != 0) {
        *reason = plat_errno_text(errno);
        vcdOutputAbandon();
        return -1;
    }
    disarm();
    g_output.temporary.clear();
    return 0;
}

void vcdOutputAbandon()
{
    if (g_output.temporary.empty())
        return;
    disarm();
    plat_unlink(g_output.temporary.c_str());
    g_output.temporary.clear();
}
