// The meta channel of a log file being written: the elements of the meta-data database
// (names, records with their fields, links, symbol references, the end byte) as bytes,
// and the database's write at the file's close.
//
// Element writers put their bytes into a sink: the writer file's meta channel (made on
// first use), or a buffer (tests, benchmarks). Multi-byte numbers are big-endian; a text
// is one length byte 0..254, or 255 and a 32-bit length, then its bytes (a NULL text has
// length 0). A symbol reference is the symbol's serial number in its file and the
// sub-path name id, or 8 zero bytes when the symbol has no serial number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zvx/reader/zvx_meta.h"

struct ZvxWrtFile;

/// Where element bytes go.
struct ZvxMetaSink {
    void (*put)(ZvxMetaSink* sink, const unsigned char* bytes, size_t size);
    void* target;  // the writer file, or a std::vector<unsigned char>
    int failed;    // set when bytes could not be placed
};

/// A sink over the sender file's meta channel (made by the first bytes).
ZvxMetaSink zvxMetaChannelSink(ZvxWrtFile* sender);
/// A sink that appends to a buffer.
ZvxMetaSink zvxMetaBufferSink(std::vector<unsigned char>* buffer);

extern "C" {

/// One element each; 0 or the error code (recorded with the write side's source text).
int zvxMetaWriteName(ZvxMetaSink* sink, const char* text, int32_t id);
/// Token 68 with the record's writable fields; clears the record's and fields' pending
/// marks. A record without name is not written (INTERNAL_ERROR); a field of a bad kind
/// (UNKNOWN_VALUE_KIND), count or values (INTERNAL_ERROR) is skipped.
int zvxMetaWriteRecord(ZvxMetaSink* sink, ZvxMetaRecord* record);
int zvxMetaWriteField(ZvxMetaSink* sink, ZvxMetaField* field);
/// Token 69; clears the link's pending mark.
int zvxMetaWriteLink(ZvxMetaSink* sink, ZvxMetaLink* link);
/// The 8 bytes of a reference (8 zero bytes for NULL or a symbol without serial number).
int zvxMetaWriteSymbolRef(ZvxMetaSink* sink, ZvxMetaSymbolRef* ref);
/// Token 28.
int zvxMetaWriteEnd(ZvxMetaSink* sink);

/// Writes every name, record and link not written yet, then the end byte, into the meta
/// channel of the database's writer file. 0, or the first error code (NO_LOG_FILE when
/// the database's file is not a file being written).
int zvxMetaDataWrite(ZvxMetaData* db);
/// The same into any sink.
int zvxMetaDataWriteTo(ZvxMetaData* db, ZvxMetaSink* sink);

}  // extern "C"

// The file layer's calls at a sender file's close (every symbol the writer declares is
// registered with its file by the writer calls, through zvxMetaRegisterWriterSymbol).
/// Writes the file's meta-data database, if it has one, before its channels are flushed.
void zvxMetaWriterClose(ZvxWrtFile* sender);
/// Destroys the database and forgets the file's registered symbols.
void zvxMetaWriterDestroy(ZvxWrtFile* sender);
