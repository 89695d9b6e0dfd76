// Who and where this process is: pid, user, host and the program's own file.
#pragma once

#include <string>

/// The process id.
int plat_pid();

/// The effective user id (the owner of the files this process creates).
unsigned plat_euid();

/// The login name of the real user (from the password database, then $USER/$LOGNAME);
/// false when none is known.
bool plat_user_name(std::string* out);

/// The host name; false with errno set when the system refuses.
bool plat_host_name(std::string* out);

/// The absolute path of the running program (/proc/self/exe); false with errno set.
bool plat_exe_path(std::string* out);

/// The login name of the effective user (whose rights the process has) from the password
/// database alone; false with errno set (ENOENT) when the user has no entry.
bool plat_effective_user_name(std::string* out);

/// The machine's hardware name ("x86_64", "aarch64" ...); false with errno set.
bool plat_machine_name(std::string* out);
