// Who and where this process is: pid, user, host and the program's own file.
#include "platform/identity.h"

#include "platform/env.h"
#include "platform/fault.h"

#include <cerrno>
#include <climits>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

// The password database's login name of uid; false when it has none.
bool passwordName(uid_t uid, std::string* out)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // The system may give no size hint (-1), hence the fallback of 16384 bytes.
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles and the lookup runs again. An
    // unknown uid is not an error code: the call succeeds and leaves found null.
    while (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == ERANGE)
        buf.resize(buf.size() * 2);
    if (!found || !found->pw_name || !*found->pw_name)
        return false;
    *out = found->pw_name;
    return true;
}

}  // namespace

int plat_pid() { return static_cast<int>(getpid()); }

unsigned plat_euid() { return static_cast<unsigned>(geteuid()); }

bool plat_user_name(std::string* out)
{
    if (int err = plat_fault_take(PlatOp::user_name)) {
        errno = err;
        return false;
    }
    // Looks up the real uid, the user who started the process, where plat_effective_user_name
    // takes the effective one.
    if (passwordName(getuid(), out))
        return true;
    // Containers often run under a uid with no password entry.
    for (const char* var : {"USER", "LOGNAME"}) {
        const char* v = plat_env_get(var);
        if (v && *v) {
            *out = v;
            return true;
        }
    }
    errno = ENOENT;
    return false;
}

bool plat_host_name(std::string* out)
{
    if (int err = plat_fault_take(PlatOp::host_name)) {
        errno = err;
        return false;
    }
    // The zeroed buffer is one byte larger than the size passed on, so the text stays terminated
    // even if the system cuts a long name without adding a terminator.
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return false;
    *out = buf;
    return true;
}

bool plat_exe_path(std::string* out)
{
    if (int err = plat_fault_take(PlatOp::exe_path)) {
        errno = err;
        return false;
    }
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return false;
        // readlink neither terminates its result nor reports a cut, so a completely filled buffer
        // counts as possibly cut. A path of exactly 256 bytes is therefore read again with 512,
        // and the length is passed to assign explicitly.
        if (static_cast<size_t>(n) < buf.size()) {
            out->assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);  // the path may have been cut; grow and read again
    }
}

bool plat_effective_user_name(std::string* out)
{
    if (int err = plat_fault_take(PlatOp::user_name)) {
        errno = err;
        return false;
    }
    if (passwordName(geteuid(), out))
        return true;
    // There is no fallback to the environment here: those variables need not describe the
    // effective user.
    errno = ENOENT;
    return false;
}

bool plat_machine_name(std::string* out)
{
    utsname names{};
    if (uname(&names) != 0)
        return false;
    *out = names.machine;
    return true;
}
