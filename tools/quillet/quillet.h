// The makefile generator: scans one compiled design library (and the units its units
// depend on) into unit records, groups them into compile commands and writes a makefile
// that rebuilds the library in dependency order.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct LibUnit;
struct LibInfo;

/// An ordered set of interned texts (compared as pointers), in first-seen order.
struct QuilletFileSet {
    std::vector<const char*> items;
    bool contains(const char* item) const;
    void add(const char* item);
    bool equals(const QuilletFileSet* other) const;
};

struct QuilletUnit {
    QuilletUnit* next = nullptr;
    LibUnit* unit = nullptr;
    LibUnit* quilletEntry = nullptr;
    std::unique_ptr<QuilletFileSet> sources, hdl, psl, systemc, all;
    const char* library = nullptr;
    const char* libraryPath = nullptr;
    const char* primary = nullptr;
    const char* secondary = nullptr;
    const char* makePath = nullptr;
    const char* varName = nullptr;
    std::deque<QuilletUnit*> dependencies;  ///< newest first
    bool analog = false;
};

struct QuilletCommand {
    QuilletCommand* next = nullptr;
    const char* options = nullptr;
    std::unique_ptr<QuilletFileSet> sources, hdl, psl, systemc, all;
    std::deque<QuilletUnit*> targets;       ///< newest first
    std::deque<QuilletUnit*> dependencies;  ///< newest first
    int toolKind = 0;                       ///< 0 VHDL, 1 Verilog, 2 SystemC
    int vhdlStandard = -1;
    int optionSource = 1;
};

/// Process-wide state of one run (one program run makes one makefile).
struct QuilletState {
    bool fullSourcePath = false;
    bool lineWrap = true;
    bool keepDunsel = false;
    bool weakPembryDepends = false;
    bool splitPembryRules = false;
    bool cygdrive = false;
    bool failure = false;
    std::vector<const char*> ignore, ignoredPrimaries, ignoredSecondaries, units, keptAnalog;
    int duCount = 0;
    const char* work = nullptr;
    const char* currentLibraryPath = nullptr;
    const char* libraryName = nullptr;
    const char* libraryPath = nullptr;
    bool flat = false;
    QuilletUnit* unitList = nullptr;
    QuilletUnit* ownUnits = nullptr;  ///< the head right after the library scan
    struct Library {
        const char* name;
        const char* path;
    };
    std::deque<Library> libraries;  ///< newest first
    QuilletCommand* commands = nullptr;
    std::deque<std::unique_ptr<QuilletUnit>> unitStore;
    std::deque<std::unique_ptr<QuilletCommand>> commandStore;
    std::string makefile;  ///< the text written so far, sent out once the run is clean
};

QuilletState& quilletState();

int quilletMain(int argc, char** argv);
void quilletScanLibrary(const char* name);
int quilletScanUnit(QuilletUnit* record);
void quilletAddDependency(QuilletUnit* record, const char* library, const char* primary,
                          const char* secondary);
QuilletUnit* quilletNewUnit(const char* library, const char* libraryPath, const char* primary,
                            const char* secondary, LibUnit* unit, LibUnit* quilletEntry);
const char* quilletUnitVarName(const char* library, const char* primary, const char* secondary);
std::string quilletEncodeName(const char* text);
std::string quilletUpperName(const char* text);
std::string quilletEscapeBlanks(const char* text);
/// The text with a backslash before each character that the shell of a recipe would act
/// on (command separators, substitutions, quotes, patterns, comments); inside double
/// quotes (quoted) only before those that still act there.
std::string quilletShellEscape(const char* text, bool quoted = false);
void quilletReportNotFound(const char* libraryPath, const char* primary, const char* secondary);
bool quilletIsSkippedName(const char* primary);
bool quilletIsHiddenDunsel(const QuilletUnit* record);
int quilletToolKind(const LibUnit* unit);
bool quilletIsOwnFlatLibrary(const QuilletUnit* record);

// Writer (makefile text appended to the state's makefile).
void quilletWriteMakefile();
std::string quilletMakePath(const char* path);
