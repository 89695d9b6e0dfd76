// Signal actions and masks: catching, ignoring and restoring a signal's action, and
// holding signals off around a critical stretch.
//
// Signal numbers are those of <csignal> (SIGINT, SIGTERM, SIGHUP, SIGPIPE ...). The
// records that keep a previous action or mask are opaque here so that callers need no
// system header. Calls return 0 on success, -1 with errno set on failure.
#pragma once

/// A signal handler; runs with only async-signal-safe calls allowed.
using PlatSignalFn = void (*)(int);

/// A signal's action as it was before a change, for plat_signal_restore.
struct PlatSignalSaved {
    alignas(16) unsigned char bytes[256];  // the system's record
    bool valid = false;                    // set by the call that saved it
};

/// A thread's signal mask as it was before plat_signal_block, for plat_signal_set_mask.
struct PlatSignalMask {
    alignas(16) unsigned char bytes[256];  // the system's record
};

/// Makes fn handle sig, with the count signals of block held off while it runs and
/// interrupted system calls restarted when restart; the previous action goes to *saved
/// (when given). With keep_ignored a signal that is ignored now stays so: 1, nothing
/// changed. 0 when fn is installed, -1 with errno. PlatOp::signal.
int plat_signal_catch(int sig, PlatSignalFn fn, const int* block, int count, bool restart, bool keep_ignored,
                      PlatSignalSaved* saved);

/// Makes sig ignored; the previous action goes to *saved and *was_ignored (each when
/// given) says whether it was ignored already; 0 or -1. PlatOp::signal.
int plat_signal_ignore(int sig, PlatSignalSaved* saved, bool* was_ignored);

/// Puts back the action saved by plat_signal_catch or plat_signal_ignore (nothing when
/// saved holds none); 0 or -1. PlatOp::signal.
int plat_signal_restore(int sig, const PlatSignalSaved* saved);

/// 1 when sig is ignored now, 0 when not, -1 with errno.
int plat_signal_is_ignored(int sig);

/// Puts sig back to its default action; safe inside a handler; 0 or -1.
int plat_signal_default(int sig);

/// Sends sig to the calling thread; safe inside a handler; 0 or -1.
int plat_signal_raise(int sig);

/// Holds off the count signals of sigs for the calling thread; the mask before goes to
/// *previous (when given); 0 or -1.
int plat_signal_block(const int* sigs, int count, PlatSignalMask* previous);

/// Lets sig through for the calling thread; 0 or -1.
int plat_signal_unblock(int sig);

/// Puts back a mask saved by plat_signal_block; 0 or -1.
int plat_signal_set_mask(const PlatSignalMask* mask);
