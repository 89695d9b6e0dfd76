// Writer calls that make symbols of a new log from the symbols of a log being read: a
// region or process from a source symbol, its design-unit information and source
// location, the library names of a region, and the assertion text.
//
// Source symbols belong to a file opened with the reader calls; the new symbols belong to
// the writer file of the parent. Value symbols are copied by the caller with
// zvxWrtCreateSignalWithArchiveNumbers / zvxWrtCreateVariableWithArchiveNumbers.
// Null arguments record error code 3 with the call's name and return without effect.
#pragma once

struct ZvxObj;
struct ZvxFile;
struct ZvxSourceFile;

extern "C" {

/// A process for a source symbol of the process class (its kind and name, no unit
/// information); an SV class or parameterised class region under the parent's unit
/// information; any other kind through zvxWrtCreateRegion with the source's library,
/// primary and secondary names. Unit information and the source location are copied.
/// NULL after a refusal (code 3 for null arguments, code 4 for a class region whose
/// parent has no unit information or whose class type's record type is no record).
ZvxObj* zvxWrtCreateSymbolFromSymbol(ZvxObj* parent, ZvxObj* src);
/// When both regions have unit information: the four unit values, the source-file count
/// and copies of the names (each entered into the writer's source table with the read
/// file's value; a name the read file does not know is copied but not entered).
void zvxWrtCopyDu(ZvxObj* parent, ZvxObj* dst, ZvxObj* src);
/// The two source-location words (file and line).
void zvxWrtCopyFileInfo(ZvxObj* parent, ZvxObj* dst, ZvxObj* src);
/// The region's library, primary and secondary unit names (a region without unit
/// information gets a record of its own); returns the region.
ZvxObj* zvxWrtRegionSetLib(ZvxObj* region, const char* library, const char* primary, const char* secondary);
/// A copy of the assertion text when both symbols have the same kind of 1600, 1601,
/// 1602, 1615 or 1625; otherwise nothing.
void zvxWrtCopyAssertionText(ZvxObj* src, ZvxObj* dst);

}  // extern "C"

/// The read file's first source-file entry whose name equals name; NULL when none.
ZvxSourceFile* zvxiFindSourceFile(ZvxFile* file, const char* name);
