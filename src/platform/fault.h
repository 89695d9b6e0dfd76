// Injected failures for the platform layer.
//
// Some failure paths (a file held busy by another process, a host name the system refuses)
// cannot be produced on demand in a test. Each platform call asks this table first; an
// armed entry makes the call fail with the given errno without touching the system.
#pragma once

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
    fsync,  // the data flush of plat_replace_durably and plat_place_new_durably
    count_  // number of entries, not an operation
};

/// Makes the next `times` calls of op fail with errno err (times < 0: every call),
/// after letting `skip` calls run for real first.
void plat_fault_set(PlatOp op, int err, int times = 1, int skip = 0);

/// Disarms every entry; tests call it in their set-up and tear-down.
void plat_fault_reset();

/// Consumes one armed failure of op: its errno, or 0 when the call is to run for real.
int plat_fault_take(PlatOp op);
