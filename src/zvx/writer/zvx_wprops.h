// Small file-level records of the writer and whole-file operations on an open log:
// file properties (token 61 of the sender's table of contents), the command line as
// properties, the archive-map walk (token 70), copying the file's bytes out through a
// callback and restoring them, and the copy-generation step with its renaming switch.
//
// Property kinds: 0, 2 and 7 carry a text, 1, 4 and 5 a 32-bit number, 3 nothing, and 6
// a creation record (ZvxWrtCreationInfo). Each property writer returns 1 when it writes
// its kind and 0, writing nothing, for any other kind or a file without a TOC channel.
#pragma once

#include <cstdint>

#include "zvx/writer/zvx_wfile.h"

/// The caller record behind property kind 6, written field by field in this order. The
/// three short texts are fixed 16-byte fields (a full field has no terminator); at most
/// 16 bytes of each are written. `number` is written as 64 bits, then its high 32 bits
/// again.
struct ZvxWrtCreationInfo {
    int64_t time;
    int32_t words1[3];
    char text1[16];
    char text2[16];
    char text3[16];
    int64_t number;
    const char* text4;  // NULL writes ""
    const char* text5;
    int64_t number2;
    int32_t words2[2];
};

/// Kinds 0, 2, 7: token 61, the kind byte and the text (NULL writes "").
int zvxiPutFileTextProperty(ZvxWrtFile* fp, int kind, const char* text);
/// Kinds 1, 4, 5: token 61, the kind byte and the number (32-bit).
int zvxiPutFileNumberProperty(ZvxWrtFile* fp, int kind, int32_t number);
/// Kind 3: token 61 and the kind byte.
int zvxiPutFileFlagProperty(ZvxWrtFile* fp, int kind);
/// Kind 6: token 61, the kind byte and the record's fields.
int zvxiPutFileStructProperty(ZvxWrtFile* fp, int kind, const ZvxWrtCreationInfo* info);

/// The command line: the arguments joined with one blank after each (the last blank
/// kept). A joined text shorter than 1,024 characters is one kind-7 property; a longer
/// one is kind 1 with the argument count followed by one kind-2 property per argument.
/// No arguments give kind 7 with "". Returns 1 (0 for a file without a TOC channel).
int zvxiPutCommandLine(ZvxWrtFile* fp, int argc, const char* const* argv);

/// One token-70 record (archive number, channel id; 32 bits each) per entry of the
/// file's archive map into the channel, in archive-number order; the channel's flush
/// function runs whenever a record passes the buffer limit. Nothing without a map.
void zvxiPutArchiveMap(ZvxWrtFile* fp, ZvxWrtChannel* ch);

/// Receives the file's bytes in order: blocks of at most 2,048 bytes from position 0,
/// then one call with length 0.
using ZvxCopyOutFn = void (*)(void* data, const unsigned char* bytes, int length);
/// Fills the buffer with at most `size` bytes of the file to restore; the count, 0 or
/// less at the end.
using ZvxRestoreFn = int (*)(void* data, unsigned char* buffer, int size);

/// The size of the blocks handed to the copy-out and restore functions.
inline constexpr int ZVX_COPY_BLOCK = 2048;

/// Hands the sender file's bytes as the receiver's descriptor holds them to fn; the
/// descriptor's known position is restored afterwards. 1, or 0 after "ERROR copying log
/// file" (a failed commit or read).
int zvxiCopyLogOut(ZvxWrtFile* sender, ZvxCopyOutFn fn, void* data);
/// Writes what fn hands over from position 0 on (the file grows as needed; bytes past
/// the last one written are kept). 1, or 0 after "ERROR restoring log file" (a failed
/// commit or write, or a count above the buffer) or "ERROR copying log file" (the final
/// commit).
int zvxiRestoreLog(ZvxWrtFile* sender, ZvxRestoreFn fn, void* data);

/// The copy-generation step: records the archive-number high-water mark (copyMark) and
/// advances the copy-generation counter (copyCount).
void zvxiCopyGenerationStep(ZvxWrtFile* fp);
/// Turns renaming of copied symbols ("name^generation") on or off.
void zvxiSetCopyRename(ZvxWrtFile* fp, int on);
