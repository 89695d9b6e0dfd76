// The in-memory records of the log's symbol tree: symbol records (`ZvxObj` and its class
// tails), value descriptors, value handles, region information and symbol list nodes.
//
// Records live only in memory (native pointer sizes). Every record starts with the common
// head; the class code decides which tail follows, so a record is only as large as its
// class needs. The extended variants 1 to 3 carry extra words after the class tail (reach
// them with ObjAssertText / ObjExtWords, zvx_symbol.h). Records come zeroed from the log
// library's allocator hooks (types/zvx_alloc.h).
#pragma once

#include <cstdint>

struct type_desc;
struct ZvxFile;
struct ZvxChannel;
struct ZvxNameTable;

// ---- Class codes and groups -----------------------------------------------------------
enum : uint16_t {
    ZVX_CLASS_UNKNOWN = 0,
    ZVX_CLASS_LINK = 1,
    ZVX_CLASS_CONTEXT = 2,
    ZVX_CLASS_PROCESS = 4,
    ZVX_CLASS_NAMED_EVENT = 8,
    ZVX_CLASS_SCALAR_SIGNAL = 16,
    ZVX_CLASS_COMPOUND_SIGNAL = 32,
    ZVX_CLASS_VIRTUAL_SIGNAL = 64,
    ZVX_CLASS_VIRTUAL_EXPR = 128,
    ZVX_CLASS_SCALAR_VARIABLE = 256,
    ZVX_CLASS_COMPOUND_VARIABLE = 512,
    ZVX_CLASS_COMPARE = 1024,
    ZVX_CLASS_SUBPROGRAM = 2048,
    ZVX_CLASS_SV_CLASS = 4096,
    ZVX_CLASS_DYN_ELEMENT = 8192,
};

inline constexpr uint32_t ZVX_CLASSES_REGION = 0x1802;
inline constexpr uint32_t ZVX_CLASSES_VALUE = 0x27f8;
inline constexpr uint32_t ZVX_CLASSES_COMPOUND = 0x6e0;
inline constexpr uint32_t ZVX_CLASSES_PORT = 0x4f8;
inline constexpr uint32_t ZVX_CLASSES_CHILDREN = 0x1ee6;

// ---- Flag bits ----------------------------------------------------------------------------
inline constexpr uint32_t ZVX_OBJ_SCOPE = 0x2;
inline constexpr uint32_t ZVX_OBJ_MARK = 0x8;
inline constexpr uint32_t ZVX_OBJ_FULL_PATH = 0x10;  // compound: exprText is the path
inline constexpr uint32_t ZVX_OBJ_DECLARED = 0x40;
inline constexpr uint32_t ZVX_OBJ_PENDING_ALIAS = 0x80;
inline constexpr uint32_t ZVX_OBJ_MULTI_FILE = 0x1000;
inline constexpr uint32_t ZVX_OBJ_STATIC = 0x20000;
inline constexpr uint32_t ZVX_OBJ_HIDDEN = 0x40000;
inline constexpr uint32_t ZVX_OBJ_EXTENDED = 0x80000;
inline constexpr uint32_t ZVX_OBJ_NO_REFS = 0x800000;
inline constexpr uint32_t ZVX_OBJ_PORT_MASK = 0xff000000u;

inline constexpr uint32_t ZVX_XOBJ_LINK_TARGET = 0x1;
inline constexpr uint32_t ZVX_XOBJ_LINK_SOURCE = 0x2;
inline constexpr uint32_t ZVX_XOBJ_WORD_CHILD = 0x400;
inline constexpr uint32_t ZVX_XOBJ_ACCESS_CHILD = 0x8000;
inline constexpr uint32_t ZVX_XOBJ_BORROWED = 0x10000;

/// The not-yet-expanded mark in a child-list head.
#define ZVX_UNEXPANDED (reinterpret_cast<ZvxObj*>(uintptr_t{1}))

// ---- Common head ----------------------------------------------------------------------------
struct ZvxObj {
    uint16_t cls;         // class code (one bit)
    int16_t kind;         // object kind code
    int16_t subKind;      // kind at creation; changed to tell variants apart
    int16_t userKind;     // free attribute (integer attribute 20)
    uint32_t flags;       // ZVX_OBJ_*; bits 24 to 31 the port mode of value symbols
    uint32_t extraFlags;  // ZVX_XOBJ_*
    int32_t typeNumber;   // type index kept for an alias whose source is not bound yet
    int32_t refCount;     // holders; starts at 0
    int32_t fileIndex;    // declaring source file in the region's source-file table
    int32_t line;         // declaring source line
    int32_t itemIndex;    // position in the file's item array; -1 taken; 0 not registered
    int32_t variant;      // extended-record variant 1 to 3 (0 otherwise)
    char* name;           // leaf name, owned; may be empty
    ZvxObj* parent;       // NULL for the root and class declarations
    ZvxObj* next;         // next sibling
    ZvxFile* file;        // owning file (reader) or file being written (writer)
};

/// Class 1.
struct ZvxLinkObj : ZvxObj {
    ZvxObj* target;
    char* targetPath;  // owned; the path a package reference names (NULL otherwise)
};

struct ZvxRegionInfo;

/// Classes 2, 2048, 4096.
struct ZvxRegionObj : ZvxObj {
    ZvxObj* firstChild;  // non-process children (may hold ZVX_UNEXPANDED)
    ZvxObj* lastChild;
    ZvxObj* firstProcess;  // kinds 1070, 3004, 3005
    ZvxObj* lastProcess;
    ZvxRegionInfo* regionInfo;
    uint32_t orderKey;
    uint64_t childKindMask;   // OR of ObjKindBit of every child ever linked
    ZvxNameTable* nameTable;  // made on the first lookup by name
    type_desc* regionType;
    char* importPath;  // owned; the path an import region takes its links from
};

/// Class 2048.
struct ZvxSubprogramObj : ZvxRegionObj {
    intptr_t word1;
    intptr_t word2;
};

/// Class 4096.
struct ZvxClassObj : ZvxRegionObj {
    int32_t typeId;
    char* typeText;  // owned
};

/// Class 4.
struct ZvxProcessObj : ZvxObj {
    ZvxObj* firstChild;  // variables only
    ZvxObj* lastChild;
    intptr_t processInfo;
    int32_t processFlags;
};

struct ZvxValueDesc;

/// Value-carrying classes (8, 16, 256, 8192 use this tail alone).
struct ZvxValueObj : ZvxObj {
    int32_t aliasCount;     // signal-alias declarations above version 100
    int32_t* aliasNumbers;  // aliasCount numbers from index 1
    ZvxValueDesc* valueDesc;
    void* valueBuffer;       // the value the symbol holds itself (not made or freed here)
    void* logMask;           // the writer's logging mask (not freed here)
    intptr_t aliasSource;    // the source symbol, or a pending alias's archive number
    char* description;       // owned; a transaction variable's description text
    int32_t* recordingMode;  // owned four-byte record of a transaction variable's mode
};

/// Compound classes 32, 512 (and the base of 64, 128, 1024).
struct ZvxCompoundObj : ZvxValueObj {
    ZvxObj* firstChild;  // may hold ZVX_UNEXPANDED
    ZvxObj* lastChild;
    ZvxObj** wordChildren;  // per-word children of a wide vector, NULL-terminated
    void* pathExprLink;
    char* exprText;
};

/// Class 128.
struct ZvxVExprObj : ZvxCompoundObj {
    void* expr;  // compiled expression: word 0 constant mark, word 1 its text
    ZvxObj* exprOwner;
};

/// Class 1024.
struct ZvxCompareObj : ZvxCompoundObj {
    void* operands;  // first word: the first operand symbol
    void* second;
};

/// Class 8192: an element of a dynamic array or queue.
struct ZvxDynElementObj : ZvxValueObj {
    int64_t byteOffset;
    int32_t fromEnd;
};

/// Extra words of the variants, placed after the class tail.
struct ZvxAssertExt {  // variant 1
    char* assertText;
};
struct ZvxPathExprExt {  // variant 2 (classes 16 and 32)
    void* wave;
    void* stream;
    void* model;  // the path-expression record of the element (its library's)
};

// ---- Region information ------------------------------------------------------------------
struct ZvxRegionInfo {
    char* library;
    char* primary;
    char* secondary;
    ZvxObj* owner;  // only the owner frees the record
    int32_t fileCount;
    char** files;  // owned array; names belong to the file's source-file table
    uint32_t duValue1, duValue2, duValue3, duValue4;
    int32_t parentFileIndex;
    uint32_t duValue5;
};

// ---- Value descriptor -------------------------------------------------------------------------
inline constexpr int16_t SINGLE_LOG = 1;
inline constexpr int16_t ZVX_VD_PER_SLOT = 2;
inline constexpr uint16_t ZVX_VD_ASSIGNED = 0x1;
inline constexpr uint16_t UI_VALUE_CLASS_COMPLETE = 0x2;

struct ZvxValueDesc {
    type_desc* td;
    int32_t slots;
    uint32_t* an;
    type_desc** leafTypes;  // zero-terminated; only where leaves differ in type
    union {
        ZvxChannel* zvx_channel;    // SINGLE_LOG
        ZvxChannel** zvx_channels;  // kind 2: one per slot (owned array)
    } u;
    int32_t cookie1;
    int32_t cookie2;
    int32_t aux32;
    uint64_t objectId;
    int32_t index;     // -1 when not set
    int32_t refCount;  // 1 at creation; -1 never freed
    int32_t bitOffset;
    int16_t kind;  // SINGLE_LOG or ZVX_VD_PER_SLOT
    int16_t radix;
    uint16_t vdFlags;  // ZVX_VD_ASSIGNED, UI_VALUE_CLASS_COMPLETE
};

// ---- Value handle (its calls belong to the reader calls) --------------------------------
struct ZvxValueId {
    ZvxObj* symbol;
    ZvxValueDesc* valueDesc;
    void* buffer;
    int32_t pendingSlots;
    uint32_t flags;  // 0x1 owns buffer, 0x2 C primitive channel, 0x4 attribute
    int64_t lastTime;
    int32_t valueCount;  // values held (an array of sampled values holds several)
};

// ---- Symbol list node ---------------------------------------------------------------------
struct ZvxSymbolList {
    ZvxObj* symbol;
    int32_t value;
    ZvxSymbolList* next;
};
