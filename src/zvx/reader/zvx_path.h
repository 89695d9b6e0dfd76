// Symbol paths, attribute calls by numeric code, dataset prefixes of path texts, and
// name trimming.
//
// ObjGetPath and zvxSymbolStringAttribute return texts in process-wide buffers that the
// next call overwrites.
#pragma once

#include <cstddef>
#include <cstdint>

struct dstr;
struct ZvxObj;
struct ZvxFile;

// ---- Paths ---------------------------------------------------------------------------------
/// The symbol's full path in the shared string (valid until the next call): "/" for the
/// root, "//" for an empty name; with the dataset prefix when asked.
const char* ObjGetPath(ZvxObj* sym, int withDataset);
/// Clears out, then appends the path.
void ObjPathToDString(ZvxObj* sym, dstr* out, int withDataset);
/// Appends the path.
void ObjPathAppend(ZvxObj* sym, dstr* out, int withDataset);
/// ObjPathToDString that does nothing for a NULL symbol.
void ObjPathToDStringChecked(ZvxObj* sym, dstr* out, int withDataset);
/// A copy of the path in memory from allocate(length + 1); NULL when that fails.
char* ObjGetPathAlloc(ZvxObj* sym, void* (*allocate)(size_t), int withDataset);
/// Appends the path below ancestor (the full path without one); 1, or 0 for NULL or an
/// ancestor that is not one.
int ObjPathRelative(ZvxObj* sym, ZvxObj* ancestor, dstr* out, int withDataset);
/// The path of a value symbol below its first ancestor that is not a value symbol.
void ObjPathInValue(ZvxObj* sym, dstr* out);
/// The nearest record on both ancestor chains (NULL across files unless virtual).
ZvxObj* ObjCommonAncestor(ZvxObj* a, ZvxObj* b);
/// Frees the shared path string (tests; it is made again on use).
void zvxPathStateReset();

// ---- Dataset prefixes ------------------------------------------------------------------------
/// 1 when text starts with "name" and the separator (not "::"), the name made of letters,
/// digits and "_" (cut at 255); file gets the open dataset of that name, missing 1 when
/// there is none, name (256 bytes) a copy of the name. 0 otherwise.
int zvxSplitDatasetPrefix(const char* text, ZvxFile** file, int* missing, char* name);
/// The text after a prefix naming an open dataset, else the text.
const char* zvxStripDatasetPrefix(const char* text, int* missing);
/// Moves the cursor past a prefix naming an open dataset; without a prefix gives the
/// active dataset and its name. 0 only when the prefix names no open dataset.
int zvxParseDatasetPrefix(const char** cursor, ZvxFile** file, char* name);
/// The file's end time, -1 for NULL.
int64_t zvxiFileEndTime(ZvxFile* file);
/// 0 for NULL or a file in view mode (1), else the library-wide live-update flag.
int zvxFileLiveFlag(ZvxFile* file);
void zvxiSetLiveUpdateFlag(int on);
/// The live-update switch itself (zvx_live.h sets it).
int zvxiLiveUpdateSwitch();

// ---- Names ---------------------------------------------------------------------------------
/// Removes trailing white space in place; a name holding a backslash keeps one blank.
void ObjTrimName(char* name);
/// Removes all trailing white space in place; the new length.
size_t zvxTrimTrailingSpace(char* text);

// ---- Attributes ------------------------------------------------------------------------------
/// The text of the attribute code, copied into one 2,048-byte buffer (cut at 2,047);
/// NULL when absent.
const char* zvxSymbolStringAttribute(ZvxObj* sym, int code);
/// Codes 11, 13, 17, 20; -1 when absent.
int zvxSymbolIntAttribute(ZvxObj* sym, int code);
/// Code 20 stores userKind (0); -1 otherwise.
int zvxSymbolSetIntAttribute(ZvxObj* sym, int code, int value);
/// Code 12: the type descriptor.
void* zvxSymbolPtrAttribute(ZvxObj* sym, int code);
/// Code 9 the enclosing scope above, 10 the parent, 19 the alias source word.
ZvxObj* zvxSymbolSymbolAttribute(ZvxObj* sym, int code);
/// Code 7: the kind-class bit (low 32 bits / all 64).
uint32_t zvxSymbolTypeAttribute(ZvxObj* sym, int code);
uint32_t zvxSymbolTypeAttribute2(ZvxObj* sym, int code);
uint64_t zvxSymbolTypeAttribute64(ZvxObj* sym, int code);
/// Code 8: the port mode byte (15 for classes without one).
int zvxSymbolPortAttribute(ZvxObj* sym, int code);
int zvxSymbolPortAttribute2(ZvxObj* sym, int code);
