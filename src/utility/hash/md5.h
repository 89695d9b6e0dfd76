// MD5 message digest (RFC 1321) and its 22-character text form.
//
// The text form names designs and cache files and signs coverstores, so its alphabet
// ('0' to 'o' and 'z') and bit order are part of stored data and must never change.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t state[4];   ///< the A, B, C, D words
    uint32_t count[2];   ///< bits fed so far, low word first
    uint8_t buffer[64];  ///< bytes of the block being filled
};

/// Initial state, count 0.
void md5Init(Md5Context* context);

/// Adds `length` bytes (any length, including 0).
void md5Update(Md5Context* context, const void* bytes, size_t length);

/// Pads, appends the bit count, writes the 16-byte digest and clears the context.
void md5Final(Md5Context* context, uint8_t digest[16]);

/// `md5Final`, then the digest's text form into `text` (22 characters and a NUL).
void md5FinalText(Md5Context* context, char text[23]);

/// Text form of a digest: character k is '0' plus bits 6k..6k+5 of the digest read as a
/// 128-bit little-endian number, with the value 44 written 'z'.
void md5DigestText(const uint8_t digest[16], char text[23]);

/// The RFC 1321 compression of one 64-byte block into `state`.
void md5Transform(uint32_t state[4], const uint8_t block[64]);
