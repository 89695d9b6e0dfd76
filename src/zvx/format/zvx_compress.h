// Block compression of ZVX files: the format's own LZ77 coder and its decoder.
//
// The writer compresses each channel block with a compressor record and keeps the result
// only when it is smaller; the reader expands compressed blocks with a decompression
// context. The coder's match search is fixed, so every writer produces the same bytes for
// the same block. Compressed output goes into work buffers from a process-wide pool.
#pragma once

#include <cstddef>
#include <cstdint>

/// Compressor record: parameters, slot table and the description the file header carries.
struct ZvxCompressor;
/// Decompression context made from a file header's compression description.
struct ZvxDecompressor;

/// The only compression version the format knows.
inline constexpr int ZVX_COMPRESS_VERSION = 1;
/// The writer's parameters: maximum block size, table slots, bucket depth exponent.
inline constexpr uint32_t ZVX_COMPRESS_MAX_SIZE = 262024;
inline constexpr uint32_t ZVX_COMPRESS_SLOTS = 8192;
inline constexpr uint32_t ZVX_COMPRESS_DEPTH = 3;
/// Bytes of the compression description in the file header: version, count, 3 parameters.
inline constexpr size_t ZVX_COMPRESS_DESCRIPTION_SIZE = 14;
/// Result of `zvxBlockDecompress` for a block that cannot be decoded within its buffers.
inline constexpr int64_t ZVX_BLOCK_CORRUPT = -1;

/// Makes a compressor for blocks of up to `maxSize` bytes with `slots` table slots in
/// buckets of 2^`depthExp`; NULL when slots is 0 or not a power of two, the exponent is
/// above 30, slots are fewer than 2^exponent, maxSize is 0, or memory runs out.
ZvxCompressor* zvxCompressorCreate(uint32_t maxSize, uint32_t slots, uint32_t depthExp);

/// The writer's name for `zvxCompressorCreate`.
inline ZvxCompressor* zvxCompressCreate(uint32_t maxSize, uint32_t slots, uint32_t depthExp)
{
    return zvxCompressorCreate(maxSize, slots, depthExp);
}

/// Frees the record (NULL allowed), then every work buffer of the pool not in use.
void zvxCompressorDestroy(ZvxCompressor* comp);

/// Compresses `size` bytes of `in` into `out`, which must hold `zvxCompressWorkSize(comp)`
/// bytes (a work buffer does). Returns the compressed length, which counts one byte after
/// the last one written (written as 0, never read back); 0 when comp is NULL or size
/// exceeds the record's maximum.
size_t zvxBlockCompress(ZvxCompressor* comp, unsigned char* out, const unsigned char* in, size_t size);

/// The ways the coder can carry out its match search. Every one gives the same bytes; the
/// wide one uses instructions only some processors have.
enum ZvxCompressSearch { ZVX_SEARCH_PLAIN, ZVX_SEARCH_WIDE };

/// Whether this processor runs `search`.
bool zvxCompressSearchAvailable(ZvxCompressSearch search);

/// `zvxBlockCompress` with the named search (zvxBlockCompress takes the widest the
/// processor runs); a search the processor lacks gives way to the plain one.
size_t zvxBlockCompressWith(ZvxCompressor* comp, unsigned char* out, const unsigned char* in, size_t size,
                            ZvxCompressSearch search);

/// Bytes a work buffer of this compressor holds: enough for the compressed form of any
/// input up to the maximum size (maximum + maximum / 4 for the writer's parameters).
size_t zvxCompressWorkSize(const ZvxCompressor* comp);

/// The compression description in file order (version 1, count 3, the three parameters
/// big-endian), ZVX_COMPRESS_DESCRIPTION_SIZE bytes owned by the record; NULL for NULL.
const unsigned char* zvxCompressorDescription(const ZvxCompressor* comp);

/// Takes a free work buffer of the pool big enough for this compressor, or makes one
/// (zero-filled); NULL for a NULL record or when memory runs out.
unsigned char* zvxCompressBufferAcquire(const ZvxCompressor* comp);

/// Returns a work buffer to the pool; unknown addresses and NULL are ignored.
void zvxCompressBufferRelease(unsigned char* buffer);

/// Number of work buffers in the pool, in use or not.
size_t zvxCompressBufferCount();

/// Frees every work buffer not in use (tests start from an empty pool with it).
void zvxCompressBuffersReset();

/// Makes a decompression context for a header's compression description; any version
/// but 1 prints "ZVX Error: Unknown compression version: %d\n" on standard error and
/// gives NULL. The parameters are not kept.
ZvxDecompressor* zvxDecompressCreate(int version, const uint32_t* params, int count);

/// Frees a decompression context (NULL allowed).
void zvxDecompressDestroy(ZvxDecompressor* ctx);

/// Expands the compressed block of `inLen` bytes into `out` of `outCap` bytes. Returns
/// the number of bytes produced, or ZVX_BLOCK_CORRUPT when the stream runs out, reaches
/// before the start of the output, passes its capacity, or carries more than 19 distance
/// or 29 length extension bits; never touches memory outside the two buffers.
int64_t zvxBlockDecompress(const ZvxDecompressor* ctx, const unsigned char* in, size_t inLen,
                           unsigned char* out, size_t outCap);

/// Number of significant bits of a 32-bit value (0 for 0).
int zvxBitLength(uint32_t value);
