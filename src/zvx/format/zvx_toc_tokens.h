// Table-of-contents tokens beside types and channels: source files (35), message
// definitions (39), the message format-letter map (40), transaction locations (54), three
// dropped texts (55), file properties (61) and meta-data definitions (66); the token
// readers of the transaction, map and meta channels; and the channel part of the load's
// completion.
//
// Operands are read through the loader's bounded primitives (zvx_toc.h). Calls upward
// (message table, transaction locations, pending links, the class registry) go through
// ZvxReaderHooks (zvx_hooks.h); an empty entry drops what the token carried.
#pragma once

#include <cstdint>

struct ZvxFile;

/// True for 35, 39, 40, 54, 55, 61 and 66.
bool zvxiIsTocToken(int token);
/// Reads one of those tokens (operands after the token byte); 0, or the error code (4).
/// Usable inside regions too (35, 39, 54, 55, 66 are accepted there).
int zvxiReadTocToken(ZvxFile* file, int token);
/// Token 66: 0, or 4 for an illegal kind ("ZVX Error: Illegal meta-data kind: %d").
int zvxiDefineMeta(ZvxFile* file);

/// The file-creation record of file property 6, in the file's field order. Every text
/// field has one byte more than the format's width and always ends in NUL.
struct ZvxCreationRecord {
    int64_t time;
    int32_t words1[3];
    char text1[17];
    char text2[17];
    char text3[129];
    int32_t lowWord;  // low word of a 64-bit number in the file
    int32_t word2;
    char text4[17];
    char text5[17];
    int32_t zero;  // stays 0
    int64_t number;
    int32_t words2[2];
};

/// Builds the file's format-letter map (ZvxFile::formatMap): clears its 200 entries and,
/// walking from and to in step, maps the letter after each "%" of from to the letter after
/// the "%" at the same position of to. A letter of 200 or more in from is not entered.
void zvxMsgSetConversions(ZvxFile* file, void* unused, const char* from, const char* to);
/// Number of conversions ("%" followed by a letter other than "%") in a text.
int32_t zvxMsgConversionCount(const char* text);

/// Reads the transaction channel (kind 5): tokens 54, 55, 60 up to 28; 0 or the code.
int zvxiReadTrChannel(ZvxFile* file);
/// Reads the map channel (kind 10): token 70 pairs into the archive map up to 28.
int zvxiReadMapChannel(ZvxFile* file);
/// Unless skip is set, reads the file's transaction channel again; a failure prints
/// "ZVX Warning: Failure while reading transaction channel.\n" (code 36). The result.
int zvxiRereadTrChannel(ZvxFile* file, int skip);
/// Reads the meta channel (kind 9) with the registered meta token reader; a failure
/// prints "ZVX Error: Failure while reading meta channel.\n" (code 36). 0 when the file
/// has no meta channel or no reader is registered; else the reader's result.
int zvxiReadMetaChannel(ZvxFile* file);
/// The channel part of completion step 1 (after the symbol part): the old-transaction-
/// stream warning, then the transaction and map channels. Their failures are warnings.
void zvxiCompleteChannels(ZvxFile* file);
