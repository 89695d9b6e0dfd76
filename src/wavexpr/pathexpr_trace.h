// The path expressions' own trace file and their text dumps of elements, waves, streams
// and child sets, and the inspection command that shows those dumps.
//
// Path expressions are built and filled out of the user's sight, so they trace into a
// file of their own, off unless QZT_PATHEXPR_TRACE is set. The decision is taken on the
// first question and kept; everything that writes to the trace costs a test when off.
#pragma once

#include <cstdint>
#include <cstdio>

struct ZvxObj;
struct ZvxStreamEvent;
struct type_desc;
struct dstr;
struct Tcl_Interp;

/// Path expressions are on unless QZT_PATHEXPR_DISABLE is set (read on the first call).
int pathexpr_enabled();

/// Decides on the first call (QZT_PATHEXPR_TRACE, QZT_PATHEXPR_TRACE_FILE) and keeps the
/// answer: 1 when tracing is on and its stream is open.
int pathexpr_trace_open();
/// 1 when tracing is on (opens the trace on first use).
int pathexpr_tracing();
/// Formatted text to the trace stream when tracing is on.
void pathexpr_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The same text through the message system at level Error, the trace stream as output
/// (standard error when the trace is not open).
void pathexpr_report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// "STARTLOG", "ENDLOG", "SVEVENT", "DNE" for bits 2, 4, 8, 0x10, joined with ", "
/// (one shared buffer).
const char* pathexpr_flags_text(uint32_t flags);
/// "[time+delta]" in one of four rotating buffers.
const char* pathexpr_time_text(int64_t time, int32_t delta);
/// "[t1+d1]->[t2+d2]" in one shared buffer.
const char* pathexpr_range_text(int64_t t1, uint32_t d1, int64_t t2, uint32_t d2);

/// One event line of a wave dump.
void print_wave_one_event(const ZvxStreamEvent* event, const type_desc* type, dstr* out);
void pathexpr_dump_wave(ZvxObj* element, dstr* out);
void pathexpr_dump_stream(ZvxObj* element, dstr* out);
void pathexpr_dump_childsets(ZvxObj* element, dstr* out);
/// The two dumps to the trace when tracing is on.
void pathexpr_trace_wave(ZvxObj* element);
void pathexpr_trace_childsets(ZvxObj* element);

/// The inspection command procedure (Tcl object-less form): analyze, stream, wave,
/// children.
int pathexpr_cmd(void* clientData, Tcl_Interp* interp, int argc, const char** argv);

/// Closes the trace and forgets every cached decision (tests).
void pathexpr_trace_reset();
