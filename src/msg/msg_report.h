// The variadic reporter behind every reporting entry, and the dispatcher seam.
//
// Report sites call the generated entry of their message number, msgReport<N>
// (msg/msg_report_entries.h), with an origin record, the call flags word and exactly
// the arguments the message's format consumes. Every entry forwards to msgReport, which
// hands the report to the dispatcher. The dispatcher belongs to the message system
// proper: it sets itself with msgSetDispatcher at start-up. Until one is set, a small
// fallback loads the catalog and prints the formatted catalog text on standard error
// (or the stream of a kind-27 origin), so that no report is lost.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "msg/msg_origin.h"

/// The dispatcher: (address of the reporter's origin copy, valid until the report
/// returns; message number; call flags; the message arguments in format order). Returns
/// the disposition code of the message.
using msg_dispatch_fn = int (*)(const MsgOrigin* origin, int number, uint32_t flags, va_list args);

/// Installs the dispatcher (NULL: the fallback).
void msgSetDispatcher(msg_dispatch_fn dispatcher);
/// The dispatcher in force (never NULL).
msg_dispatch_fn msgGetDispatcher();

/// Hands a report to the dispatcher and returns its result unchanged. Allocates nothing.
int msgReport(MsgOrigin origin, int number, uint32_t flags, ...);

/// The fallback dispatcher: loads the catalog when needed, prints the message's format
/// text with the arguments (the catalog conversions "%F" and "%L" read as a text and a
/// line number), and returns the entry's level, or -1 when the number has no entry.
int msgFallbackDispatch(const MsgOrigin* origin, int number, uint32_t flags, va_list args);
