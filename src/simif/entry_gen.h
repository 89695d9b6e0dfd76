// Generation of the tolbek interface entries: x86_64 assembly and the linker version script.
//
// Every entry is a single indirect jump through its own slot, so one entry serves every
// signature (variadic and many-argument calls included) without touching registers or
// stack. Slots start out pointing at a per-entry trap stub that names the entry, so a call
// through a slot the kernel never filled stops with a message instead of jumping to 0.
#pragma once

#include <span>
#include <string>
#include <string_view>

/// Name of the version node that the entries and the accessor are exported under. A
/// versioned node keeps libc's and Tcl's own versioned references (strncmp@GLIBC_...,
/// Tcl_...@...) from ever binding to the same-named entries.
inline constexpr std::string_view kTolbekVersionNode = "TOLBEK_1";

/// Name of the accessor through which the kernel gets the tables.
inline constexpr std::string_view kTolbekAccessor = "qztcif_get_ostrelfunc_tbls";

/// Returns the assembly source (GNU as, AT&T syntax, x86_64 ELF) for `names`: the entries
/// in table order, the trap stubs, the name texts, the name table `tolbek_names` (rows of
/// two words, name address then 0, ending at `tolbek_names_end`), the slot table
/// `tolbek_slots` and the 32-bit `tolbek_entry_count`. The table symbols are hidden; the
/// traps jump to the hidden C function `tolbek_unbound(const char* name)`.
std::string simifEntryAssembly(std::span<const std::string> names);

/// Returns the linker version script that exports exactly `names` and the accessor under
/// kTolbekVersionNode and makes every other symbol local.
std::string simifEntryVersionScript(std::span<const std::string> names);
