// Encrypted design-unit names: protected units keep their names out of plain view in
// the library information file.
//
// The cipher is AES-128-CBC without a padding scheme: the name's bytes, then zero bytes
// up to the next multiple of 16 with at least one zero. The 16-byte initialisation
// vector comes from the unit's 32-bit seed: the seed's bytes, lowest first, b0 b1 b2 b3
// fill the vector as b0 b1 b2 b3 repeated four times. The stored text is the cipher
// text in Base64 (standard alphabet, "=" padding, one line).
//
// The key is a setting shared by every program that reads or writes libraries: the
// environment variable QZT_LIBINFO_NAME_KEY (32 hexadecimal digits), read once, else the
// default kept in libinfo_crypt.cpp. A library written under one key reads back only
// under the same key.
#pragma once

#include <cstdint>

/// The Base64 text of the encrypted name (libinfo pool); a seed of 1 or lower is
/// replaced first by a new one (a multiple of 16 in 16..0x7ffffff0).
char* libinfoEncryptName(const char* name, int32_t* seed);
/// The plain name (libinfo pool), or NULL when the text is no Base64.
char* libinfoDecryptName(const char* text, int32_t seed);
/// Fills the 16-byte vector from the seed.
void libinfoMakeIv(unsigned char iv[16], int32_t seed);
/// Sets the key (16 bytes; NULL: back to the configured one).
void libinfoSetNameKey(const unsigned char* key);
/// The key in force (16 bytes).
const unsigned char* libinfoNameKey();
/// Replaces the random source of new seeds (NULL: OpenSSL's); fn returns 1 on success.
void libinfoSetSeedSource(int (*fn)(unsigned char* bytes, int count));
