// Injected failures for the platform layer.
//
// Some failure paths (a file held busy by another process, a host name the system refuses,
// a disk that fills up, a read cut short by a signal) cannot be produced on demand in a
// test. Each platform call asks this table first; an armed entry makes the call fail with
// the given errno without touching the system, or (the read and write entries) move fewer
// bytes than asked, as a pipe, a signal or a full disk can make them.
#pragma once

#include <cstddef>
#include <cstdint>

/// The platform calls that can be made to fail.
enum class PlatOp {
    unlink,
    rmdir,
    mkdir,
    chmod,
    open,
    close,
    opendir,
    closedir,
    stat,
    host_name,
    user_name,
    exe_path,
    mountinfo,
    getcwd,
    chdir,
    access_write,  // plat_access asked for write access (runs as root still refuse)
    create,        // plat_open_write
    rename,
    fsync,     // the data flush of plat_replace_durably and plat_place_new_durably
    read,      // each system read of plat_read_* and plat_pread_* (fd_io.h)
    write,     // each system write of plat_write_* and plat_pwrite_* (fd_io.h)
    seek,      // plat_seek64
    truncate,  // plat_ftruncate64
    sync,      // plat_fsync and plat_fdatasync
    fstat,     // plat_fstat
    fchmod,    // plat_fchmod
    lock,      // plat_flock
    temp,      // plat_mkstemp and plat_temp_beside
    dup,       // plat_dup
    mmap,      // plat_mmap and plat_map_anon
    munmap,    // plat_munmap
    madvise,   // plat_madvise
    realpath,  // plat_realpath
    random,    // plat_random_bytes
    signal,    // plat_signal_catch, plat_signal_ignore, plat_signal_restore
    utime,     // plat_touch
    reserve,   // the pool layer's reservations and file views (plat_vmem_reserve*, _map_file_at)
    release,   // plat_vmem_release
    memory,    // the physical memory figure of plat_vmem_physical_bytes (plat_fault_set_value)
    count_     // number of entries, not an operation
};

/// Makes the next `times` calls of op fail with errno err (times < 0: every call),
/// after letting `skip` calls run for real first. The read and write loops retry EINTR,
/// so arm it for a number of calls, never for every call.
void plat_fault_set(PlatOp op, int err, int times = 1, int skip = 0);

/// Makes the next `times` calls of op (PlatOp::read or PlatOp::write; times < 0: every
/// call) move at most max_bytes each, after `skip` calls at full size. 0 makes a read meet
/// the end of the file and a write store nothing.
void plat_fault_set_short(PlatOp op, size_t max_bytes, int times = -1, int skip = 0);

/// Makes every call of op (PlatOp::reserve, PlatOp::mmap) that asks for more than
/// max_bytes fail with errno err, as a machine short of memory refuses large mappings;
/// smaller ones run for real.
void plat_fault_set_above(PlatOp op, size_t max_bytes, int err);

/// Makes op (PlatOp::memory) report value instead of the system's figure.
void plat_fault_set_value(PlatOp op, uint64_t value);

/// Disarms every entry and sets the counts to 0; tests call it in their set-up and
/// tear-down.
void plat_fault_reset();

/// How many times op was asked for since the reset, armed or not: each system call the
/// platform made or refused for it (a read or write retried after an interruption or
/// continued after a short count is asked for again). Arming an entry keeps its count.
long plat_fault_calls(PlatOp op);

/// Consumes one armed failure of op: its errno, or 0 when the call is to run for real.
int plat_fault_take(PlatOp op);

/// plat_fault_take that also sets errno: true when the call is to fail (errno set to the
/// armed value), false when it is to run for real.
bool plat_fault_hit(PlatOp op);

/// plat_fault_hit for a call that asks for bytes (a mapping's size): true when it is to
/// fail (errno set), false when it is to run for real.
bool plat_fault_hit_size(PlatOp op, size_t bytes);

/// The figure armed for op with plat_fault_set_value: true with *value set, false when
/// the system's figure is to be used. Counts the call.
bool plat_fault_value(PlatOp op, uint64_t* value);

/// plat_fault_take for a call that moves *bytes bytes: the errno to fail with, or 0 when
/// the call is to run for real, with *bytes cut down when a short count is armed.
int plat_fault_take_io(PlatOp op, size_t* bytes);
