// Transaction debug switches, the indented transaction debug log, debug dumps of type
// descriptors and bytes, and transaction list headers.
//
// Each switch reads its environment variable once, at its first query, and keeps the
// answer (a yes/no switch is on when the value is exactly "1"; QZT_TR and QZT_TLM are on
// when unset). The log goes to the stream QZT_TR_DBG_FILE names ("stderr", "stdout" or a
// file opened for appending; standard error when unset or unopenable), chosen at its
// first use; every line starts with the indent ("--" per level) and a blank. Process-wide
// state, one thread; tr_debug_reset puts it back for tests.
#pragma once

#include "types/tr_types.h"

#include <cstddef>
#include <cstdint>

struct type_desc;

/// A transaction list header; the list operations belong to the transaction recorder.
struct TrList {
    uint32_t flags;       // stored first
    tr_alloc_hook alloc;  // the header's allocator when both hooks were given
    tr_free_hook free;    // its release
    void* head;
    void* tail;
    void* cursor;
    void* previous;    // node before the cursor
    void* last_found;  // node of the last search
    size_t count;
};

// --- yes/no switches ---
int tr_on();
int tr_tlm_on();
/// tr_on() or tr_tlm_on() (QZT_TR asked first).
int tr_enabled();
int tr_show_one_fiber_on();
int tr_dbg_stream_tds_on();
int tr_dbg_fiber_tds_on();
int tr_dbg_object_db_on();
int tr_dbg_stream_source_on();
int tr_dbg_tag_tds_on();
int tr_dbg_stream_creation_on();
int tr_dbg_wave_details_on();
int tr_dbg_gui_update_on();
int tr_dbg_trace_on();
int tr_dbg_trace_api_on();
int tr_dbg_trace_eng_api_on();
int tr_dbg_trace_special_on();
int tr_dbg_clone_attributes_on();
int tr_dbg_check_cy_streams_on();
int tr_dbg_concurrency_on();
int tr_dbg_array_elements_on();
int tr_dbg_correct_fit_on();
int tr_dbg_try_1_on();

// --- text switches ---
/// QZT_TR_DBG_WAVE, or NULL.
const char* tr_dbg_wave_value();
/// QZT_TR_DISABLE_WAVE_DRAW, or NULL.
const char* tr_disable_wave_draw_value();
/// QZT_TR_DISABLE_WAVE_DRAW, or "".
const char* tr_disable_wave_draw_text();
/// 1 unless QZT_TR_DISABLE_WAVE_DRAW holds the upper-case letter T, L, B, R or K.
int tr_draw_t_enabled();
int tr_draw_l_enabled();
int tr_draw_b_enabled();
int tr_draw_r_enabled();
int tr_draw_k_enabled();

// --- debug flag and watch ---
int tr_dbg_flag();
/// Stores value != 0 and returns it (0 or 1).
int tr_dbg_set_flag(int value);
/// On its first call only, remembers the address and the value it holds then.
void tr_dbg_watch_word(int* address);
/// The watched address and its value at the first call (NULL and 0 before).
int* tr_dbg_watched_address();
int tr_dbg_watched_value();

// --- the debug log ---
void tr_dbg_open();
void tr_dbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tr_dbg_end_line();
void tr_dbg_indent_push();
void tr_dbg_indent_pop();
/// With tracing on: one level deeper, then "<name> begin:".
void tr_dbg_begin(const char* name);
/// With tracing on: "<name> end.", then one level up.
void tr_dbg_end(const char* name);
void tr_dbg_print_int64(int64_t value);
/// "%08X" of the pointer value in a shared text.
const char* tr_dbg_hex_pointer(const void* pointer);
/// 16 bytes per line, each line led by the address of its first byte.
void tr_dbg_hex_dump(const void* bytes, size_t count);
/// The kind name of the dumps ("TD_ARRAY", "TD_RECORD(CROSS)", "UNKNOWN TD KIND (13)").
const char* td_debug_kind_name(const type_desc* td);
/// Writes the descriptor, its element and member types to the log.
void td_debug_dump(const type_desc* td);
/// Writes the first line of td_debug_dump only, without array marks, "BRF", tags and
/// children.
void td_debug_line(const type_desc* td);
/// "+" above 100, "-" below, "100" at 100.
const char* hundred_mark(int value);
/// A new list header: from alloc (keeping both hooks) when both hooks are given, else
/// from tr_mem_alloc with file and line; NULL without memory.
TrList* trListCreate(uint32_t flags, tr_alloc_hook alloc, tr_free_hook free, const char* file, int line);
/// Tests only: forgets every switch and the log (a file it opened is closed).
void tr_debug_reset();
