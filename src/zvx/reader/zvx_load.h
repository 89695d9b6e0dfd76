// The symbol loader: the region, object, assertion, class, access and meta tokens of a
// log file's table of contents, turned into the symbol tree.
//
// The table-of-contents loader (zvx/format/zvx_toc.h) reads types, channels and the file
// tokens itself; for regions (token 8), class items (50) and access objects (77) it runs
// the handlers that zvxSymbolLoaderRegister installs, and its completion steps call the
// loader hooks filled there (pending aliases, import regions, release). Nothing is
// installed by a static initialiser: a program that opens files calls the registration
// once (the dataset layer's open and the test programs do).
//
// Every operand goes through the bounded token reader. A check that fails on file data
// makes the stream corrupt (sticky): the region loops and the top-level scan stop and the
// open fails with the recorded text. What a file may legally carry that the loader cannot
// use (illegal tokens inside a region, negative type numbers where a definition is simply
// dropped, unresolvable aliases, bad driver numbers) is reported and passed over.
//
// With elaboration callbacks (`elab_cb`) the loader builds no symbols: regions and objects
// are reported to the callbacks, and only drivers and assertion directives are made.
#pragma once

#include <cstdint>

struct ZvxFile;
struct ZvxObj;
struct ZvxRegionInfo;
struct type_desc;

/// The value record handed to the object callback: its first word is the object's
/// archive-number array (NULL when it has none).
struct ZvxElabValue {
    const uint32_t* an;
    int32_t count;
};

/// Elaboration callbacks: regions, their ends and objects are reported instead of built.
/// Missing callbacks are skipped.
struct elab_cb {
    void* userData;
    /// A region: its name, up to three unit texts (NULL when the kind has none) and the
    /// callback kind.
    void (*region)(void* userData, const char* name, const char* text1, const char* text2, const char* text3,
                   int kind);
    void (*regionEnd)(void* userData, int kind);
    void (*object)(void* userData, const char* name, const ZvxElabValue* value, int kind, type_desc* type,
                   int mode);
};

/// Installs the loader's token handlers (8, 50, 77) and its hooks in the TOC loader
/// (pending aliases, import regions, release, the meta channel's token reader).
void zvxSymbolLoaderRegister();
/// Forgets the loader's process-wide state: pending lists, the design-language-seen flag
/// (tests; the flag otherwise lives as long as the process).
void zvxSymbolLoaderReset();

// ---- Regions ----------------------------------------------------------------------------
/// Token 8 (after the token byte): reads a region and its inner tokens up to token 9.
/// *region receives the region symbol (NULL in callback mode, for unhandled kinds, kind 12
/// and an interrupted load). 0, or the recorded error code of a corrupt stream.
int zvxiDefineRegion(ZvxFile* file, ZvxObj* parent, ZvxObj** region);
/// Source information of a design unit (versions 50 and later).
int zvxiReadUnitSourceInfo(ZvxFile* file, ZvxRegionInfo* unit);
/// Line information (versions 60 and later; stored unless elaboration callbacks run).
int zvxiReadLineInfo(ZvxFile* file, ZvxObj* sym);
/// Tokens 80 and 81 inside a region.
int zvxiDefineImportRegion(ZvxFile* file, ZvxObj* parent);
int zvxiDefinePackageRegion(ZvxFile* file, ZvxObj* parent);
/// Links the children of each queued import region's target; empties the queue.
void zvxiResolveImportRegions(ZvxFile* file);
/// Whether the file has a channel of kind 9 (computed once, kept in the file's flags).
bool zvxiFileHasMetaChannel(ZvxFile* file);
/// The callback kind of a region kind (0 for kinds the loader does not build).
int zvxRegionCallbackKind(int regionKind);
/// The file's design-unit record of the names (the first one registered), or NULL.
ZvxRegionInfo* zvxRegionInfoLookup(ZvxFile* file, const char* library, const char* primary,
                                   const char* secondary);
/// Registers a unit under its names unless one of those names is registered already.
void zvxRegionInfoIntern(ZvxFile* file, ZvxRegionInfo* unit);

/// The design-language marks of a VHDL region (kinds 1, 2) and a Verilog region (kinds 6,
/// 17, 18, 20, 24), with the process-wide already-seen flag.
void zvxiMarkVhdlRegion(ZvxFile* file);
void zvxiMarkVerilogRegion(ZvxFile* file);
/// Clears the process-wide already-seen flag (tests).
void zvxiLanguageSeenReset();

// ---- Objects ------------------------------------------------------------------------------
/// Handlers of the object tokens inside a region (operands after the token byte). Each
/// returns 0, or the recorded code of a corrupt stream.
int zvxiDefineSignal(ZvxFile* file, ZvxObj* parent, int secondForm);
int zvxiDefineSignalAlias(ZvxFile* file, ZvxObj* parent, int token);
int zvxiDefineVerilogNet(ZvxFile* file, ZvxObj* parent);
int zvxiDefineVerilogVar(ZvxFile* file, ZvxObj* parent);
int zvxiDefineEvent(ZvxFile* file, ZvxObj* parent);
int zvxiDefineVariable(ZvxFile* file, ZvxObj* parent);
int zvxiDefineDriver(ZvxFile* file, ZvxObj* parent);
/// Tokens 62 (assertion or cover directive), 46 and 56 (assertion or transaction
/// variables; cover set for 56) and 51 (class reference) inside a region.
int zvxiDefineAssertion(ZvxFile* file, ZvxObj* parent);
int zvxiDefineAssertionVar(ZvxFile* file, ZvxObj* parent, int cover);
int zvxiDefineClassRef(ZvxFile* file, ZvxObj* parent);
/// Top-level tokens 50 (class item) and 77 (access object): 0, or 1 for a negative type
/// number (which fails the scan), or the code of a corrupt stream.
int zvxiDefineClassItem(ZvxFile* file);
int zvxiDefineAccessObject(ZvxFile* file);
/// Resolves the pending aliases; the number dropped (messages appended to the error).
int zvxiResolveSignalAliases(ZvxFile* file);

/// One driver declaration (token 63), kept in the file's driver table by number.
struct ZvxDriver {
    char* name;
    int32_t number;
    int32_t typeNumber;
    type_desc* type;
    int32_t archiveNumber;
    ZvxObj* symbol;
};
/// The driver of a declaration number, NULL when none.
ZvxDriver* zvxiFileDriver(ZvxFile* file, int32_t number);

// ---- Meta channel ---------------------------------------------------------------------------
struct ZvxMetaData;
struct ZvxMetaRecord;
struct ZvxMetaSymbolRef;
/// The meta channel's reader, run over the channel by zvxiReadMetaChannel: 0 at the end
/// token (the serial-number table is then emptied), or the code that stopped it.
int zvxiReadMetaTokens(ZvxFile* file);
int zvxiReadMetaName(ZvxFile* file);
int zvxiReadMetaRecord(ZvxFile* file);
int zvxiReadMetaField(ZvxFile* file, ZvxMetaData* db, ZvxMetaRecord* record);
int zvxiReadMetaLink(ZvxFile* file);
/// One link target: *target is NULL for serial number 0 and unknown serial numbers.
int zvxiReadMetaLinkTarget(ZvxFile* file, ZvxMetaData* db, ZvxMetaSymbolRef** target);
