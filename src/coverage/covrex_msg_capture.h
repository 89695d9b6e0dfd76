// Capture of message-system output: while a capture is open, every report goes to its
// sink (a text or a caller function) instead of the transcript.
//
// Captures nest (each is a frame of the message system's handler stack); the innermost
// receives the reports. The tag command and its option parser use them to show the
// messages of a command through the command's own output.
#pragma once

struct dstr;

/// Receives the finished text of one report.
using covrexi_capture_sink = void (*)(void* context, const char* text);

/// Opens a capture that appends every report's text to out.
void covrexi_capture_begin(dstr* out);
/// Opens a capture that hands every report's text to sink(context, text).
void covrexi_capture_begin_sink(covrexi_capture_sink sink, void* context);
/// Closes the innermost capture (nothing when none is open).
void covrexi_capture_end();
/// The highest level (1 Note .. 4 Fatal) of the reports the innermost capture received
/// so far; 0 when none, or when no capture is open.
int covrexi_capture_level();
/// Number of captures open.
int covrexi_capture_depth();
