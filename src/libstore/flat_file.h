// Files of flat libraries: the file handles whose bytes live as blocks in the page and
// tail files of an aux store (or, for exempt files, in an ordinary file under "_data"),
// the block reads and writes behind them, and the open, access and stat entries.
//
// A block of a file holds its bytes k*P .. (k+1)*P-1 (P the library's page size). In the
// block format a full block is a page of the ".qpg" file (page n at (n-1)*P) and a
// shorter one a tail in the ".qtl" file; in the page format (version 0.1) every block has
// a page that is rewritten in place. A compressed file (stored flag 0x800) is one gzip
// stream cut into blocks. Nothing is stored before a block fills, the handle seeks,
// truncates or closes: the flush slot stores nothing.
//
// Block rows are outside input: a row that names a page or tail outside what a P-byte
// buffer holds is a corrupt block and reads fail with a BLOCKFILE ERROR text.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "libstore/flat_db.h"
#include "libstore/lib_file.h"

struct z_stream_s;

/// One block-sized buffer of a flat file handle.
struct lobuf {
    unsigned char* begin;
    unsigned char* end;  ///< one past the last valid byte
    unsigned char* pos;  ///< next byte to read or write
    unsigned char* cap;  ///< begin + capacity
    int64_t capacity;    ///< the page size P
    int64_t block;       ///< the block held; -1 before the first
    uint64_t known;      ///< the file size as far as this handle knows it
};

/// A handle of a flat library file (database-backed or exempt). Its lib member is the
/// library's main record.
struct FlatRowCache;

struct FlatFileHandle : LibFileHandle {
    uint32_t magic;
    bool exempt;
    bool failed;        ///< a store or load failed while writing: close answers -1
    bool streamBroken;  ///< the gzip data could not be inflated
    bool streamEnded;
    bool bufferStale;  ///< a read took the current block straight into the caller's
                       ///< buffer: the block buffer does not hold its bytes
    auxdbinfo* aux;
    char* fileName;
    char* duname;
    int fileid;        ///< -1 until the file is stored
    int64_t stamp;     ///< the stored time of an existing file
    char* exemptName;  ///< exempt handles
    z_stream_s* zs;    ///< compressed files
    lobuf* user;
    lobuf* blk;          ///< NULL for exempt handles
    FlatRowCache* rows;  ///< block rows fetched ahead while reading (flat_file_blocks.cpp)
};

/// The flat handle behind a library file handle, or NULL for any other handle.
FlatFileHandle* flatFileHandle(LibFileHandle* h);

// --- open, access, stat --------------------------------------------------------------------

/// Opens (duname, name) of a flat library: a handle, or NULL (message 7 for a missing
/// file read unless quiet, errno ENOENT; EEXIST for an exclusive create of an existing
/// file). path names the file in the handle and in messages. Extra arguments: the handle
/// kind of an exempt file (default 1), then its own extras.
LibFileHandle* doVOpenFlatFile(dbinfo* main, const char* path, const char* duname, const char* name,
                               int flags, int extraCount, va_list extra);
LibFileHandle* doOpenFlatFile(dbinfo* main, const char* path, const char* duname, const char* name, int flags,
                              int extraCount, ...);
/// 0 when the file (or, without name, any file of the unit) exists, else -1 (ENOENT).
int doAccessFlat(dbinfo* main, const char* duname, const char* name, int mode);
/// Fills the type bits, size and time (an exempt file: its file on disk): 0 or -1.
int doStatFlat(dbinfo* main, const char* duname, const char* name, QztlibStat* st);

// --- blocks --------------------------------------------------------------------------------

/// Makes block k current in the user buffer: 1 when it holds data, else 0.
int loadDBFileBlock(FlatFileHandle* h, int64_t k);
/// Reads stored block k into the block buffer: 1 or 0.
int dbload_lobuf(FlatFileHandle* h, int64_t k);
/// Stores the user buffer (deflated first for a compressed file): 1 stored, 0 nothing
/// stored, -1 a store failed. A handle opened only for reading stores nothing.
int flushDBFileBlock(FlatFileHandle* h, int update, int finish);
int dbwrite_lobuf(FlatFileHandle* h, int update);
int deflate_lobuf(FlatFileHandle* h, int mode);
/// Stores one block into an aux store: 1 stored, 0 failed.
int store_tail_block(auxdbinfo* aux, int fileid, int64_t seq, int n, const unsigned char* bytes);
int store_page_block(auxdbinfo* aux, int fileid, int64_t seq, const unsigned char* bytes, int pageSize);
int store_page0_1_block(auxdbinfo* aux, int fileid, int64_t seq, int n, const unsigned char* bytes,
                        int pageSize);
/// Positioned writes and reads of the page and tail files: 1 or 0 (writes), the bytes
/// read or -1 (reads). position is the remembered next page / tail offset.
int write_page(const unsigned char* bytes, int pageid, int fd, int32_t* position, int pageSize);
int write_page0_1(const unsigned char* bytes, int n, int pageid, int fd, int32_t* position, int pageSize);
int write_tail(const unsigned char* bytes, int64_t offset, int n, int fd, int64_t* position);
int do_write(const unsigned char* bytes, int64_t n, int fd);
int read_page(unsigned char* bytes, int pageid, int fd, int32_t* position, int pageSize);
int read_page0_1(unsigned char* bytes, int n, int pageid, int fd, int32_t* position, int pageSize);
int read_tail(unsigned char* bytes, int n, int64_t offset, int fd, int64_t* position);
int do_read(unsigned char* bytes, int64_t n, int fd);
/// The page id a new page gets (highest + 1, 1 for none) / where the next tail goes.
int get_next_pageid(auxdbinfo* aux);
int64_t get_next_tail_offset(auxdbinfo* aux);
/// Reads one stored block row's bytes into buffer (P bytes): the byte count, or -1 for a
/// corrupt row or a failed read (after its text).
int flat_read_stored_block(auxdbinfo* aux, int64_t offsetOrPage, int size, unsigned char* buffer);
/// Stores a block in the aux store's format: 1 stored, 0 failed.
int flat_store_block(auxdbinfo* aux, int fileid, int64_t seq, int n, const unsigned char* bytes);

// --- exempt files ---------------------------------------------------------------------------

/// Creates an empty file "exempt" + six characters in "<L>/_data": its name (nopool_free).
char* new_exempt_name(auxdbinfo* aux);
/// Gives a new exempt file its auxfile id and mainfiles row: 0, or -1.
int register_exempt_file(FlatFileHandle* h);
/// Opens the exempt handle's file under "_data" (made when writing): h, or NULL when
/// the directory cannot be made.
LibFileHandle* qztlibVOpenDBExemptFile(FlatFileHandle* h, int flags, int kind, int extraCount, va_list extra);
/// "<L>/_data/<exempt name>" of a file id (nopool_free), or NULL.
char* exempt_path_of(auxdbinfo* aux, int fileid);
/// The exempt file behind a flat library path opened with flags (nopool_free), or NULL.
char* exempt_file_path(const char* path, int flags);

// --- shared steps ---------------------------------------------------------------------------

/// The close step of database-backed handles: final flush, stream end, library record
/// cleared. 0, or -1 when the flush failed.
int qztlibCloseDBHandle(LibFileHandle* h);
/// 1 when the buffered position is not below the handle's known size.
int qztlibDBAtEnd(LibFileHandle* h);
/// True when a file that could hold unmarked gzip data begins with 0x1f 0x8b (position
/// kept).
bool file_is_gzip(LibFileHandle* h);
/// The scanf of a flat handle: over a NUL-terminated copy of the buffered bytes (at most
/// ten conversions); an exempt handle scans its stdio stream.
int flat_vscanf(LibFileHandle* h, const char* format, va_list args);
