// The origin record that travels with every numbered report.
//
// It tells the output handlers where a message comes from or where its text is to go.
// The record is small and fixed, passed by value as the first argument of every
// reporting entry, so a report site builds it on its own stack in one statement.
// Words hold signed 32-bit values, or a pointer where a kind stores an address; the
// words are pointer-sized so that they can.
#pragma once

#include <cstdint>
#include <cstdio>

/// Number of words in an origin record.
inline constexpr int MSG_ORIGIN_WORDS = 20;

/// No origin: the message goes through the output handler stack without origin data.
inline constexpr int MSG_ORIGIN_NONE = 0;
/// Word 2 holds a stdio stream that receives the finished text (NULL: as kind 0).
inline constexpr int MSG_ORIGIN_STREAM = 27;

struct MsgOrigin {
    /// Word 0 the kind, word 1 always 0, words 2 to 6 kind-specific (word 2 of kind 27
    /// the stream), words 7 to 19 always 0.
    intptr_t words[MSG_ORIGIN_WORDS];
};

/// Clears the record and sets the kind; returns `origin`.
MsgOrigin* msgOriginInit(MsgOrigin* origin, int kind);
/// Clears the record and sets the kind and word 2; returns `origin`.
MsgOrigin* msgOriginInit1(MsgOrigin* origin, int kind, intptr_t value);
/// Clears the record and sets the kind and words 2 and 3; returns `origin`.
MsgOrigin* msgOriginInit2(MsgOrigin* origin, int kind, intptr_t value1, intptr_t value2);
/// Clears the record and sets the kind and words 2 to 6; returns `origin`.
MsgOrigin* msgOriginInit5(MsgOrigin* origin, int kind, intptr_t value1, intptr_t value2, intptr_t value3,
                          intptr_t value4, intptr_t value5);
/// Clears the record, sets kind 27 and the stream (may be NULL); returns `origin`.
MsgOrigin* msgOriginInitStream(MsgOrigin* origin, FILE* stream);

/// The kind of a record (word 0).
int msgOriginKind(const MsgOrigin* origin);
/// The stream of a kind-27 record, or NULL for any other kind or a NULL stream; a
/// record for which this is NULL is handled like kind 0.
FILE* msgOriginStream(const MsgOrigin* origin);
