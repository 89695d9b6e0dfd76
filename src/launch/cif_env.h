// The C-interface compiler environment: which GNU compiler user C code of this run is
// built with, found once per process from the options, the ini file and the
// installation, and kept in one record that the library-path builder, the
// verification-IP lookup and the demangler read.
//
// Problems found while the record is built are not reported on the spot: they set flag 1
// (environment incomplete) or flag 2 (a note pending) and leave their text in `note`.
// A pending note is printed once, as a warning without header, by the first read through
// a flushing accessor.
//
// On Linux the platform kind comes from the machine name (i686 and relatives 1, x86_64
// 2, aarch64 3, others 0), compilers live in "<root>/gcc-<version>-<platform name>" and
// the compiler program is "<dir>/bin/g++".
#pragma once

#include <cstdint>

struct dstr;

/// The process-wide environment record. Texts are never NULL while the record lives.
struct CifEnv {
    char* gccVersion;        // version text the compiler reported ("7.4.0")
    char* gccDir;            // the compiler's installation directory
    char* installRoot;       // the product's installation root
    char* platformDir;       // "linux_x86_64" for build width 64, else "linux"
    char* compilerPlatform;  // "<platformDir>_gcc-<version>" (or "...unknown")
    char* note;              // the last problem text of the detection
    char* optCppInstall;     // value of -cppinstall
    char* optCppPath;        // value of -cpppath
    char* iniCppInstall;     // "CppInstall" of section "wickam"
    char* iniCppPath;        // "CppPath" of section "wickam"
    int32_t word10;          // further settings; 7 at the start
    int32_t word11;
    int32_t word12;
    int32_t gccMajor;  // the compiler's version numbers
    int32_t gccMinor;
    int32_t osKind;       // 1 32-bit Linux, 2 64-bit Linux, 3 64-bit Arm Linux, 0 other
    uint32_t flags;       // CIF_* below; only ever grow
    int32_t sessionPool;  // 1 when the record and its texts came from the session pool
};

inline constexpr uint32_t CIF_INCOMPLETE = 0x1;       // the environment is incomplete
inline constexpr uint32_t CIF_NOTE_PENDING = 0x2;     // a note waits to be shown
inline constexpr uint32_t CIF_NOTE_SHOWN = 0x4;       // the note was shown
inline constexpr uint32_t CIF_OPT_CPPINSTALL = 0x8;   // -cppinstall given
inline constexpr uint32_t CIF_INI_CPPINSTALL = 0x10;  // ini CppInstall given
inline constexpr uint32_t CIF_OPT_CPPPATH = 0x20;     // -cpppath given
inline constexpr uint32_t CIF_INI_CPPPATH = 0x40;     // ini CppPath given

// --- the record --------------------------------------------------------------------

/// With skip 0: makes the record (replacing an older one) and runs the detection; the
/// texts come from the session pool when useSessionPool is non-zero, else from
/// common_malloc. Problems end up in flags and note, never in a report.
void cifEnvInit(int skip, int useSessionPool);
/// With doFree non-zero and a record present: frees its texts and the record.
void cifEnvFree(int doFree, int useSessionPool);
/// The record, or NULL before cifEnvInit.
const CifEnv* cifEnv();

// Accessors. Those marked "flushes" call flushDeferredNote first. Without a record the
// texts are "" and the numbers 0.
const char* cifGccVersion();        // flushes
const char* cifGccDir();            // flushes
const char* cifCompilerPlatform();  // flushes
const char* cifOptCppInstall();     // flushes
const char* cifOptCppPath();        // flushes
const char* cifIniCppInstall();     // flushes
const char* cifIniCppPath();        // flushes
int cifWord10();                    // flushes
int cifWord11();                    // flushes
int cifWord12();                    // flushes
int cifGccMajor();                  // flushes
int cifGccMinor();                  // flushes
int cifOsKind();                    // flushes
const char* cifInstallRoot();       // does not flush
const char* cifPlatformDir();       // does not flush
const char* cifNote();              // does not flush
uint32_t cifFlags();                // does not flush

/// Prints the pending note once (warning without header) when suppression is off, a
/// record exists, flag 2 is set, flag 4 clear and the note not empty; sets flag 4.
void flushDeferredNote();
/// Sets flag 4 (the note counts as shown).
void cifMarkNoteShown();
/// While non-zero, no note is shown. Returns the previous value.
int cifSuppressNote(int on);

/// 1 when flag 1 is clear and the compiler is version 4.2.
int cifIsGcc42();

// --- settings --------------------------------------------------------------------------

/// Build width in bits (64 until set; other values count as 32 where only 64 is tested).
void cifSetBuildWidth(int bits);
int cifBuildWidth();
/// The option values of the running tool (kept, not copied; NULL or "" means not given).
void cifSetCppPathOption(const char* text);
void cifSetCppInstallOption(const char* text);

/// "linux_x86_64" for build width 64, else "linux".
const char* cifPlatformDirName();
/// The compiler platform name of the machine: "linux" (kind 1), "linux_x86_64" (2),
/// "linux_aarch64" (3), "linux" otherwise.
const char* cifGccPlatformName();
/// The platform kind of the machine (see CifEnv::osKind), from uname.
int cifMachineKind();
/// Makes the machine name the given text instead of uname's (NULL: uname again), for
/// tests of the other platform kinds.
void cifSetMachineForTests(const char* machine);

/// The value of QZT_GNUSYS_DUMP_INFO, NULL when unset.
const char* cifDumpInfoRequested();
/// Sets text to message 161's text.
void cifCppOptionsConflictText(dstr* text);

// --- compiler directory selection (part of the detection; public for tests) ----------

/// Selects the compiler directory into dir from the ini file in force and the options,
/// filling the record's option and ini fields and flags. problem receives the problem
/// text. 1 selected (dir may be empty for an unknown platform kind), 0 failed.
int cifSelectGccDir(CifEnv* env, dstr* dir, dstr* problem);
/// The first existing default compiler directory for osKind under root into dir (the
/// missing one when none exists). 1 found, 0 none, -1 no candidates for the kind.
int cifDefaultGccDir(int osKind, const char* root, dstr* dir);

// --- SystemC -----------------------------------------------------------------------

/// Selects SystemC 2.2 ("2.2.0", 220, "_sc22") for good.
void cifSelectSystemC22();
/// "2.3.2" (or "2.2.0"), 232 (or 220), "_sc" (or "_sc22"), and whether 2.2 is selected.
const char* cifSystemCVersion();
int cifSystemCNumber();
const char* cifSystemCSuffix();
int cifIsSystemC22();
/// 1 when the directory (a trailing "/*" is ignored) holds "systemc.so" or, without
/// lookForLibrary, a file whose extension is ".o"; 0 when it does not exist or cannot be
/// listed (message 3 for a listing that fails part-way).
int cifSystemcFilesIn(const char* pattern, int lookForLibrary);
/// Warns (message 6206) about every directory of the blank-separated list other than
/// "<baseDir>/<suffix>/<name>" that holds SystemC files. Returns the number of warnings.
int cifWarnOtherSystemC(const char* name, const char* baseDir, const char* listText, int lookForLibrary);

/// 0 when message 6668 is suppressed; otherwise reports it and answers 1 when the
/// user's severity of 6668 (default 3) is above 2.
int cifCppOptionWithVerificationIp();

/// Frees the record and returns every setting to its start value, for tests.
void cifEnvResetForTests();
