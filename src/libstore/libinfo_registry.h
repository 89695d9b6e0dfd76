// The vocabulary of library property codes: names, descriptions, how a code is written
// at the start of a record, how a record's kind follows from its first characters, and
// the diagnostic texts that name codes, values, units and libraries.
//
// The registry is built once per process (libinfoInitialize) from the libinfo pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "libstore/libinfo_types.h"

/// Every registered property code (the unit kinds among them are the kind characters).
enum LibPropertyCode : int {
    LIB_IPROP = 33,
    LIB_SOURCE_SYSTEMC = 35,
    LIB_EXTERNAL_DU = 36,
    LIB_VHDL_AMS_ENTITY = 37,
    LIB_VHDL_AMS_ARCH = 38,
    LIB_VHDL_AMS_CONFIG = 40,
    LIB_VHDL_AMS_PACKAGE = 41,
    LIB_VHDL_AMS_ARCH_NEXTGEN = 42,
    LIB_VLOG2VITAL = 43,
    LIB_VHDL_AMS_ENTITY_NEXTGEN = 45,
    LIB_VHDL_AMS_PACKAGE_NEXTGEN = 47,
    LIB_OPT_TOP_LEVEL = 48,
    LIB_INFO_MAX_OPTS = 49,
    LIB_LRM_1993 = 51,
    LIB_PROGRAM = 52,
    LIB_PROGRAM_ARCH = 53,
    LIB_VL_PACKAGE_ARCH = 54,
    LIB_SINTOW_BLACKBOX = 55,
    LIB_SOURCE_HDL = 56,
    LIB_SOURCE_PSL = 57,
    LIB_VLOG_AMS_MODULE = 58,
    LIB_VLOG_AMS_CONFIG = 59,
    LIB_VLOG_AMS_CONNECT_SPEC = 60,
    LIB_OPTDESIGN_IDPROP = 61,
    LIB_VLOG_AMS_CONNECTMODULE = 62,
    LIB_SPICE_DU = 63,
    LIB_ARCH = 65,
    LIB_PKG_BODY = 66,
    LIB_CONFIG = 67,
    LIB_DEPENDS = 68,
    LIB_ENTITY = 69,
    LIB_SOURCE = 70,
    LIB_DPI_FUNC = 71,
    LIB_VL_CONFIG_ARCH = 72,
    LIB_VERILOG_VER = 73,
    LIB_VL_CONFIG = 74,
    LIB_FORMAT = 75,
    LIB_LINE = 76,
    LIB_EXTERN = 77,
    LIB_VCDSTIM = 78,
    LIB_OBJECT_VERSION = 79,
    LIB_PACKAGE = 80,
    LIB_PSL_VUNIT = 81,
    LIB_STR_REF = 82,
    LIB_SYSTEM_VERILOG = 83,
    LIB_OPT_DESIGN = 84,
    LIB_UDP = 85,
    LIB_VERSION = 86,
    LIB_INTERFACE_ARCH = 87,
    LIB_VL_PACKAGE = 88,
    LIB_INTERFACE = 89,
    LIB_STR_DEF = 90,
    LIB_VHDL_AMS_PKG_BODY = 91,
    LIB_ASM_FILES_COMPRESSED = 93,
    LIB_IPROP_DU = 94,
    LIB_CS_SPICE_DU = 95,
    LIB_CONFIG_ARCH = 97,
    LIB_NEEDS_BODY = 98,
    LIB_INFO_VENDOR = 99,
    LIB_SOURCE_DIR = 100,
    LIB_CONFIG_ENTITY = 101,
    LIB_FOREIGN_FUNC = 102,
    LIB_INFO_VERSION = 103,
    LIB_VLOG_OPT_VER = 104,
    LIB_INLINE = 105,
    LIB_INFO_DEPEND = 106,
    LIB_INFO_MAPPING = 107,
    LIB_LINE_BEGIN = 108,
    LIB_MAX_NAME_LEN = 109,
    LIB_SHORT_NAME = 110,
    LIB_OPTIONS = 111,
    LIB_INFO_TARGET = 112,
    LIB_MODULE_ARCH = 113,
    LIB_VLOG_ROOT = 114,
    LIB_SC_MODULE = 115,
    LIB_DEFAULTS = 116,
    LIB_UDP_ARCH = 117,
    LIB_MODULE = 118,
    LIB_SOURCE_MTIME = 119,
    LIB_INFO_COMPACT = 121,
    LIB_TYPE = 122,
    LIB_SPICE_DU_NEXTGEN = 126,
    IPROP_PRIMARY = 128,
    IPROP_SECONDARY = 129,
    IPROP_GROUP_CHILD = 130,
    LIB_SINTOW_LOADED_BLACKBOX = 131,
    LIB_IS_SC_MAIN_FUNCTION = 132,
    LIB_VERILOG_VHDL_ENTITY_93 = 133,
    LIB_VERILOG_UPPERCASE = 134,
    LIB_MSG_SYSTEM_SECTION = 135,
    LIB_SYSTEMC_VHDL_ENTITY_93 = 137,
    LIB_PROTECTED_DU = 138,
    LIB_LOCKED_DU = 139,
    LIB_LOCKED = 140,
    LIB_FOREIGN_DESIGN_UNIT_KIND = 141,
    LIB_SHARED_LIB = 142,
    LIB_SO_INIT_FUNC = 143,
    LIB_QUILLET_OPTIONS = 144,
    LIB_QUILLET_FILES = 145,
    LIB_EXT_OPTIONS = 146,
    LIB_VERILOG_OVM_CLOSED = 147,
    LIB_DPI_COPY_OPT = 148,
    LIB_PROVIDER = 149,
    LIB_VL_VH_VALMAP = 150,
    LIB_VH_DEFER_RANGE_CHECK = 151,
    LIB_VL_DETECT_RACES = 152,
    LIB_MY_NEW_SECONDARY = 162,
    LIB_VH_CONTEXT_DECL = 163,
    LIB_COV_SIG = 256,
    LIB_OPT_LEVEL = 257,
    LIB_COV_OPTIONS = 258,
    LIB_IS_UNIT_PKG = 259,
    LIB_SHOW_IMMEDS = 260,
    LIB_SV_UNIT_NAME = 261,
    LIB_OEM_CELL = 262,
    LIB_ALL_FILES = 263,
    LIB_COMMAND_TIME = 264,
    LIB_VHDL_GENERIC_PKG = 265,
    LIB_VIRTUAL_MTIME = 266,
    LIB_DBGSYM_FILE = 267,
    LIB_SINTOW_PA_DEFERTOP = 268,
    LIB_INFO_FLAT_PAGESIZE = 269,
    LIB_INFO_FLAT_PAGEDELETEPERCENTAGE = 270,
    LIB_INFO_FLAT_PAGEDELETETHRESHOLD = 271,
    LIB_COMPILE_TIME = 272,
    LIB_INFO_FLAT_VERSION = 274,
    LIB_DU_ASM_FLAGS = 275,
    LIB_XCLASS_SPECIAL_PACKAGE = 276,
    LIB_VINTF_DEPENDS = 277,
    LIB_IS_PA_PKG = 278,
    LIB_CLOSEDWORLD_IDPROP = 279,
    LIB_NOTIMINGCHK_IDPROP = 280,
    LIB_PARTIALLY_PROTECTED_DU = 281,
    LIB_NEEDS_REFRESH = 282,
    LIB_VERILOG_SRC_VER = 283,
    LIB_IS_VAMS_DU = 284,
    LIB_VINTF_WITH_LIB_DEPENDS = 285,
    LIB_LIBRARY_HARNIC_VERSION = 286,
    LIB_LIBRARY_PEMBRY_VERSION = 287,
    FILE_SOURCE_SIGNATURE = 288,
    FDB_LOCATION = 289,
    LIB_COMPILER_SESSION_CREATION_NUMBER = 290,
    LIB_E_SOURCE_DEPEND = 1024,
};

/// Number of registered codes.
inline constexpr int LIBINFO_REGISTERED_CODES = 143;

/// Adds one entry (a NULL name or description becomes "").
void libinfoRegisterProperty(int code, const char* name, int kind, const char* description);
/// Fills the registry with every code (once; later calls do nothing).
void libinfoRegistryInitialize();
/// Frees the registry.
void libinfoRegistryFree();
/// The registered name or description, NULL for an unregistered code.
const char* libinfoPropertyName(int code);
const char* libinfoPropertyDescription(int code);
/// The registered value kind (0 integer, 1 string), -1 for an unregistered code.
int libinfoPropertyRegisteredKind(int code);

/// Writes the encoded code of a string property ("c", "^c" or "!s%x ") into buffer
/// (at least 16 bytes); returns its length.
int libinfoEncodeCode(int code, char* buffer);
/// The value kind of a record starting with text (length bytes); code and key length
/// through the pointers. Reports internal error 191 for a bad "!" code or a record
/// shorter than its key.
int libinfoClassifyRecord(const char* text, size_t length, int* code, int* keyLength);
/// Kind of a unit-kind character: 2 primary, 3 secondary, else 1 (string).
int libinfoCodeKind(int code);

/// The code's name text (see the file's rules) into buffer; returns the length that
/// the whole text needs / the buffer.
int libinfoPropertyCodeName(int code, char* buffer, size_t size);
char* libinfoPropertyCodeNameText(int code, char* buffer, size_t size);
/// The value text of a property for diagnostics.
int libinfoFormatPropertyValue(const LibProperty* property, char* buffer, size_t size);
char* libinfoFormatPropertyValueText(const LibProperty* property, char* buffer, size_t size);
/// One line per property, each "\n" + indent blanks + name + ": " + value.
int libinfoFormatPropertyList(const LibPropertyCell* list, char* buffer, size_t size, int indent);
char* libinfoFormatPropertyListText(const LibPropertyCell* list, char* buffer, size_t size, int indent);
/// The same for LIB_DEPENDS and LIB_VERSION only.
int libinfoFormatDependencies(const LibPropertyCell* list, char* buffer, size_t size, int indent);
char* libinfoFormatDependenciesText(const LibPropertyCell* list, char* buffer, size_t size, int indent);
/// "{name" + dependency lines + "}".
int libinfoFormatUnitBrief(const LibUnit* unit, char* buffer, size_t size, int indent);
char* libinfoFormatUnitBriefText(const LibUnit* unit, char* buffer, size_t size, int indent);
/// A unit with kind, instance number, primary, properties and library.
int libinfoFormatUnit(const LibUnit* unit, char* buffer, size_t size, int indent);
char* libinfoFormatUnitText(const LibUnit* unit, char* buffer, size_t size, int indent);
/// libinfoFormatUnit (indent 2) and a line feed to stderr / to stream.
void libinfoPrintUnit(const LibUnit* unit);
void libinfoFormatUnitTo(const LibUnit* unit, FILE* stream);
/// The optional message, then libinfoFormatUnitBrief (indent 4) and a line feed, to stderr.
void libinfoLogUnit(const LibUnit* unit, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Lists the unit's properties (selector > 0: that code; 0 all; < 0 all with values) on
/// stdout, then "TOTAL %d PROPERTIES".
void libinfoPrintProperties(const LibUnit* unit, int selector);
/// Diagnostic dumps on stderr.
void libinfoDumpLibrary(const LibInfo* lib);
void libinfoDumpUnits(const LibUnit* first, int level);
void libinfoDumpPropertyList(const LibPropertyCell* list, int level);
void libinfoDumpProperty(const LibProperty* property, int level);
void libinfoDumpAll();
