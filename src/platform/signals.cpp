// Signal actions and masks (see signals.h).
#include "platform/signals.h"

#include "platform/fault.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <signal.h>

// Wraps the system's signal calls and moves their records in and out of the opaque byte buffers
// that callers hold. The asserts stop the build where a buffer is too small or too loosely
// aligned, because the functions below copy into the bytes and later read them in place as the
// system's types. Catching or ignoring a signal fills the record that plat_signal_restore puts
// back, and plat_signal_block fills the one for plat_signal_set_mask. Where the fault table is
// asked, that happens before any action changes, so a simulated failure leaves the signal as it
// was.
static_assert(sizeof(struct sigaction) <= sizeof(PlatSignalSaved::bytes));
static_assert(alignof(struct sigaction) <= alignof(PlatSignalSaved));
static_assert(sizeof(sigset_t) <= sizeof(PlatSignalMask::bytes));
static_assert(alignof(sigset_t) <= alignof(PlatSignalMask));

namespace {

const struct sigaction* actionOf(const PlatSignalSaved* s)
{
    return reinterpret_cast<const struct sigaction*>(s->bytes);
}

}  // namespace

int plat_signal_catch(int sig, PlatSignalFn fn, const int* block, int count, bool restart, bool keep_ignored,
                      PlatSignalSaved* saved)
{
    if (plat_fault_hit(PlatOp::signal))
        return -1;
    struct sigaction before {};
    // Reads the action without changing it, so an ignored signal can be left alone; the return of
    // 1 then leaves *saved untouched.
    if (::sigaction(sig, nullptr, &before) != 0)
        return -1;
    if (keep_ignored && before.sa_handler == SIG_IGN)
        return 1;
    struct sigaction now {};
    now.sa_handler = fn;
    sigemptyset(&now.sa_mask);
    for (int i = 0; i < count; ++i)
        sigaddset(&now.sa_mask, block[i]);
    now.sa_flags = restart ? SA_RESTART : 0;
    if (::sigaction(sig, &now, nullptr) != 0)
        return -1;
    if (saved) {
        std::memcpy(saved->bytes, &before, sizeof before);
        // Marked valid after the new action is in place, so a failed call does not turn an empty
        // record into one that restore would use.
        saved->valid = true;
    }
    return 0;
}

int plat_signal_ignore(int sig, PlatSignalSaved* saved, bool* was_ignored)
{
    if (plat_fault_hit(PlatOp::signal))
        return -1;
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(sig, &ignore, &before) != 0)
        return -1;
    if (saved) {
        std::memcpy(saved->bytes, &before, sizeof before);
        saved->valid = true;
    }
    if (was_ignored)
        *was_ignored = before.sa_handler == SIG_IGN;
    return 0;
}

int plat_signal_restore(int sig, const PlatSignalSaved* saved)
{
    // An empty record counts as success, so cleanup code can call this without knowing whether the
    // signal was ever caught.
    if (!saved || !saved->valid)
        return 0;
    if (plat_fault_hit(PlatOp::signal))
        return -1;
    return ::sigaction(sig, actionOf(saved), nullptr);
}

int plat_signal_is_ignored(int sig)
{
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0)
        return -1;
    return now.sa_handler == SIG_IGN ? 1 : 0;
}

int plat_signal_default(int sig) { return std::signal(sig, SIG_DFL) == SIG_ERR ? -1 : 0; }

int plat_signal_raise(int sig) { return std::raise(sig); }

int plat_signal_block(const int* sigs, int count, PlatSignalMask* previous)
{
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < count; ++i)
        sigaddset(&set, sigs[i]);
    sigset_t before;
    const int rc = pthread_sigmask(SIG_BLOCK, &set, &before);
    if (rc != 0) {
        // pthread_sigmask returns its error number and does not set errno, so it is copied there
        // to keep the -1 with errno convention.
        errno = rc;
        return -1;
    }
    if (previous)
        std::memcpy(previous->bytes, &before, sizeof before);
    return 0;
}

int plat_signal_unblock(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    const int rc = pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return 0;
}

int plat_signal_set_mask(const PlatSignalMask* mask)
{
    const int rc = pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(mask->bytes), nullptr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return 0;
}
