// The trofs Tcl package (version 0.4.8): read-only script archives mounted as a Tcl
// file system.
//
// The package registers one Tcl file system for the process that serves every mounted
// archive (format in trofs_archive.h). `trofs::mount archive mountpoint` mounts an
// archive at a path that must not exist yet; `trofs::unmount mountpoint` takes it away.
// Files inside read like any file ("open", "source", "glob", "file stat"); every change
// fails as on a read-only file system. Mounts are process-wide, like Tcl's file systems.
#pragma once

#include <string>

struct Tcl_Interp;

/// The package's version.
inline constexpr const char* kTrofsPackageVersion = "0.4.8";

/// Package entry: requires Tcl 8.6, creates trofs::mount and trofs::unmount, provides
/// trofs 0.4.8 and runs the package's script through
/// `tcl_findLibrary trofs 0.4.8 0.4.8 trofs.tcl TROFS_LIBRARY trofs::library`.
/// TCL_OK, or TCL_ERROR with the reason in the interpreter's result.
extern "C" int Trofs_Init(Tcl_Interp* interp);

/// Mounts archive at mountpoint (absolute, normalised). 0, or -1 with the Tcl error text
/// in error: "could not mount onto <mountpoint>: file exists" when the mount point
/// exists, "could not mount <archive>: <reason>" when the archive cannot be read or is
/// damaged.
int trofs_mount(const char* archive, const char* mountpoint, std::string* error);

/// Unmounts mountpoint: 0, or -1 with error "<mountpoint> is not a trofs mount point".
int trofs_unmount(const char* mountpoint, std::string* error);

/// 1 when an archive is mounted at mountpoint (normalised), else 0.
int trofs_is_mounted(const char* mountpoint);

/// Unmounts every archive, for tests.
void trofs_unmount_all();
