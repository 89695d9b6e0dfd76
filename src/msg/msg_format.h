// Turning a report (number, call flags, arguments) into its final text and record.
//
// The text is the severity header ("** Error", "** Warning (downgraded)", "UI-Msg"...),
// the id tag "(tool-group-number) ", the catalog text formatted with the arguments, and
// an optional errno tail. The same step decides the report's disposition. Records live
// on the stack of the call that formats them; handlers get a pointer for the duration
// of one report.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/dstr.h"

struct MsgCatalogEntry;
struct MsgOrigin;

// Call-flags bits.
inline constexpr uint32_t MSG_F_ALSO_STDOUT = 0x1;       ///< default handler also writes stdout
inline constexpr uint32_t MSG_F_ERRNO = 0x2;             ///< append the errno tail
inline constexpr uint32_t MSG_F_INTERNAL = 0x8;          ///< msgPrintf: internal error 184
inline constexpr uint32_t MSG_F_NO_HEADER = 0x10;        ///< no severity header
inline constexpr uint32_t MSG_F_TRIM = 0x20;             ///< trim trailing white space
inline constexpr uint32_t MSG_F_NO_TAG = 0x40;           ///< no id tag
inline constexpr uint32_t MSG_F_STDOUT_ONLY = 0x80;      ///< default handler: stdout only
inline constexpr uint32_t MSG_F_STRIP_NEWLINE = 0x200;   ///< remove one trailing newline
inline constexpr uint32_t MSG_F_UI = 0x3800;             ///< user-interface message
inline constexpr uint32_t MSG_F_SILENT = 0x4000;         ///< default handler prints nothing
inline constexpr uint32_t MSG_F_NOTE = 0x10000;          ///< level override: Note
inline constexpr uint32_t MSG_F_WARNING = 0x20000;       ///< level override: Warning
inline constexpr uint32_t MSG_F_ERROR = 0x40000;         ///< level override: Error
inline constexpr uint32_t MSG_F_FATAL = 0x100000;        ///< level override: Fatal
inline constexpr uint32_t MSG_F_FORCE = 0x200000;        ///< override beats user level
inline constexpr uint32_t MSG_F_PROTECT = 0x1000000;     ///< protected-argument mode
inline constexpr uint32_t MSG_F_NO_PROTECT = 0x2000000;  ///< cancels MSG_F_PROTECT

// Dispositions: the result of every report.
inline constexpr int MSG_DISP_SHOWN = 0;       ///< Note or Warning
inline constexpr int MSG_DISP_ERROR = 2;       ///< Error
inline constexpr int MSG_DISP_FATAL = 3;       ///< Fatal (the caller decides what follows)
inline constexpr int MSG_DISP_DISCARDED = 4;   ///< level 0, hidden, or a protected Note
inline constexpr int MSG_DISP_SUPPRESSED = 5;  ///< suppressed
inline constexpr int MSG_DISP_UNKNOWN = 6;     ///< no catalog entry

/// One formatted report, as the output handlers receive it.
struct MsgRecord {
    const MsgOrigin* origin;  ///< set by the dispatcher; NULL when formatted without dispatch
    MsgCatalogEntry* entry;   ///< NULL when the number is unknown
    uint32_t flags;           ///< call flags as used (0x50 added for group 12)
    int32_t level;            ///< effective level 0-4
    int32_t disposition;      ///< MSG_DISP_*
    dstr text;                ///< header, id tag, formatted text, tail
    dstr header;              ///< header and id tag alone
    int32_t protect;          ///< protected-argument mode
    int32_t depth;            ///< handler-stack frame the record is at
    uint8_t counted;          ///< accounting done
    bool hasArgs;             ///< `args` holds a copy
    va_list args;             ///< the report's arguments, for handlers to format again
};

/// Fills the record (header, tag, text, tail, disposition); forcedSeverity -1 for none,
/// 0-3 for Note-Fatal. errno is unchanged.
void msgFormatRecord(MsgRecord* record, int number, uint32_t flags, int forcedSeverity, va_list args);
/// Formats without dispatch; the text (valid until the next call) or NULL when the
/// report is unknown, suppressed or discarded. Counts as a quiet report.
char* msgVFormatText(int number, int* level, uint32_t flags, int forcedSeverity, va_list args);
char* msgFormatText(int number, uint32_t flags, ...);
/// Header, tag and the unformatted catalog text into `out`; 0 done, 1 refused.
int msgGetRawText(int number, uint32_t flags, dstr* out);
/// The level name of the message into `out`; 0 done, 1 refused.
int msgGetLevelText(int number, uint32_t flags, dstr* out);
/// "Note", "Warning", "Error", "Fatal"; "<UNKNOWN level>" otherwise.
const char* msgLevelName(int level);
/// The id tag "(tool-group-number) " of an entry; valid until the next call.
const char* msgIdTag(const MsgCatalogEntry* entry);
/// The id tag of a number ("(Message index N) " when unknown); same buffer.
const char* msgIdTagOf(int number);
/// The symbolic name of an errno value ("ENOENT"), else its decimal text.
const char* msgErrnoName(int error);
/// Rewrites the catalog conversions %F, %I (not %I64) and %L of the entry's text in place.
void msgFixConversions(MsgCatalogEntry* entry);
/// The protected form of a format (conversions replaced by a marker); a heap text
/// released with nopool_free.
char* msgProtectFormat(const char* format, int freeText);

void msgRecordInit(MsgRecord* record, MsgCatalogEntry* entry, uint32_t flags, int protect, int level);
void msgRecordClassify(MsgRecord* record);
/// Releases the heap stores of both texts and the argument copy.
void msgRecordFree(MsgRecord* record);
/// 1 for a discarded or suppressed record.
int msgRecordIsSilent(const MsgRecord* record);

/// Forgets msgVFormatText's last text and the id-tag buffer, for tests.
void msgFormatReset();
