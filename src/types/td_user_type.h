// The user type declaration file and SystemVerilog dimension texts.
//
// Record types of logged objects are written as `typedef struct` declarations into
// "qzt_all_user_type.sv" in the current directory, each record once per process, nested
// records before the records that use them. The file is opened for appending for every
// write and never truncated.
#pragma once

#include "types/type_desc.h"

struct dstr;

/// Name of the declaration file.
inline constexpr const char* TD_USER_TYPE_FILE = "qzt_all_user_type.sv";

/// Writes the record's typedef once per process, then sets text to the typedef name
/// ("%s_%p" with name, "rec_type_%p" without).
void td_user_type_name(const type_desc* record, dstr* text, const char* name);
/// Appends text to the declaration file; the result of closing it, 0 when it cannot be
/// opened (the text is dropped).
int user_type_file_append(dstr* text);
/// Appends "[%d:%d]" per array/string level (packed levels in front unless packed_after),
/// the innermost packed range by the same rule, and with with_keyword the keyword prefix.
void td_sv_dimensions(const type_desc* td, dstr* text, int with_keyword, int packed_after);
/// Puts "[%d:%d]" (packed range) and the keyword ("logic ", "integer ", "reg ") in front.
void td_sv_keyword_prefix(const type_desc* td, dstr* text);
/// The packed range "[%d:%d]" appended (append set) or put in front.
void td_packed_range_text(const type_desc* td, dstr* text, int append);
/// The dimensions of a record's members, one after the other.
void td_describe_record_dims(const type_desc* td, dstr* text);
/// Forgets which records were written (the file is left alone). For tests.
void td_user_type_reset();
