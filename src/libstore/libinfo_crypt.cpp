// AES-128-CBC and Base64 of protected unit names.
#include "libstore/libinfo_crypt.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/strformat.h"
#include "libstore/libinfo.h"

namespace {

// The default key of every program of the suite: changing it makes the names of
// protected units in existing libraries unreadable.
constexpr unsigned char kDefaultKey[16] = {0x6b, 0x3f, 0x1d, 0x8e, 0xa2, 0xc4, 0x59, 0x0e,
                                           0x7d, 0x21, 0xf0, 0xb8, 0xc3, 0x6a, 0x94, 0xe5};

// The configured key is the one a reset returns to, and the current key is the one the cipher
// reads; ready marks that both have been filled in.
struct KeyState {
    unsigned char configured[16];
    unsigned char current[16];
    bool ready = false;
};

// Fills the state on the first call, so the environment variable is read once and later changes to
// it have no effect in this process.
KeyState& keys()
{
    static KeyState k;
    if (!k.ready) {
        std::memcpy(k.configured, kDefaultKey, 16);
        const char* env = std::getenv("QZT_LIBINFO_NAME_KEY");
        if (env && std::strlen(env) == 32) {
            // Parsed into a scratch buffer so that a bad digit halfway through leaves the default
            // key whole.
            unsigned char parsed[16];
            bool ok = true;
            for (int i = 0; i < 16 && ok; ++i) {
                char pair[3] = {env[2 * i], env[2 * i + 1], '\0'};
                char* end = nullptr;
                unsigned long v = std::strtoul(pair, &end, 16);
                // Both characters of the pair must be consumed: "4g" stops at the g and ends the
                // parse.
                ok = end == pair + 2;
                parsed[i] = static_cast<unsigned char>(v);
            }
            if (ok)
                std::memcpy(k.configured, parsed, 16);
        }
        std::memcpy(k.current, k.configured, 16);
        k.ready = true;
    }
    return k;
}

// Replaces the OpenSSL generator when set; it must return 1 on success, as RAND_bytes does.
int (*g_seedSource)(unsigned char* bytes, int count) = nullptr;

int opensslRandom(unsigned char* bytes, int count) { return RAND_bytes(bytes, count); }

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs the cipher over whole blocks (no padding); false when OpenSSL refuses.
bool crypt(const unsigned char* in, int length, unsigned char* out, int32_t seed, int encrypt)
{
    unsigned char iv[16];
    libinfoMakeIv(iv, seed);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, libinfoNameKey(), iv, encrypt) != 1)
        return false;
    // Padding is on by default and would add a block to the output; with it off, length must be a
    // multiple of 16 or the final call fails.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0, last = 0;
    if (length > 0 && EVP_CipherUpdate(ctx.get(), out, &written, in, length) != 1)
        return false;
    return EVP_CipherFinal_ex(ctx.get(), out + written, &last) == 1;
}

}  // namespace

// Repeats the seed's four bytes, lowest first, across the block: seed 0x12345670 gives 70 56 34 12
// four times.
void libinfoMakeIv(unsigned char iv[16], int32_t seed)
{
    uint32_t s = static_cast<uint32_t>(seed);
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<unsigned char>(s >> (8 * (i % 4)));
}

// Copies 16 bytes from key, or goes back to the configured key for NULL. Names encrypted under one
// key need that same key current when they are decrypted.
void libinfoSetNameKey(const unsigned char* key)
{
    KeyState& k = keys();
    std::memcpy(k.current, key ? key : k.configured, 16);
}

const unsigned char* libinfoNameKey() { return keys().current; }

void libinfoSetSeedSource(int (*fn)(unsigned char* bytes, int count)) { g_seedSource = fn; }

// Returns pool memory holding Base64 text, or NULL when the cipher fails. The caller must keep
// *seed with the text, since decryption rebuilds the IV from it.
char* libinfoEncryptName(const char* name, int32_t* seed)
{
    if (!name)
        name = "";
    // A seed above 1 is used as given; anything lower is replaced by a random one.
    while (*seed <= 1) {
        unsigned char bytes[4];
        int (*source)(unsigned char*, int) = g_seedSource ? g_seedSource : opensslRandom;
        if (source(bytes, 4) != 1) {
            char text[512];
            ERR_error_string_n(ERR_get_error(), text, sizeof text);
            msg_fprintf(0, stderr, "unable to generate random value for encryption: %s\n", text);
            continue;
        }
        uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        *seed = static_cast<int32_t>(v & 0x7ffffff0u);
    }
    size_t n = std::strlen(name);
    // Rounds up so that at least one zero byte follows the name: 15 characters take 16 bytes, 16
    // take 32.
    size_t length = (n + 16) / 16 * 16;
    std::vector<unsigned char> plain(length, 0), cipher(length, 0);
    std::memcpy(plain.data(), name, n);
    if (!crypt(plain.data(), static_cast<int>(length), cipher.data(), *seed, 1))
        return nullptr;
    auto* text = static_cast<char*>(libinfoAlloc(4 * ((length + 2) / 3) + 1));
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), cipher.data(), static_cast<int>(length));
    return text;
}

// Reverses libinfoEncryptName given the same seed and key; the result is pool memory, or NULL for
// NULL text, undecodable Base64 or a cipher failure.
char* libinfoDecryptName(const char* text, int32_t seed)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    size_t room = (n / 4 * 3 + 15) / 16 * 16 + 16;
    std::vector<unsigned char> decoded(room, 0);
    int got =
        EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text), static_cast<int>(n));
    if (got < 0)
        return nullptr;
    // EVP_DecodeBlock counts the bytes that "=" padding stands for, so 24 characters from one
    // block give 18; rounding down restores 16.
    size_t length = static_cast<size_t>(got) / 16 * 16;
    std::vector<unsigned char> plain(length + 1, 0);
    if (length > 0 && !crypt(decoded.data(), static_cast<int>(length), plain.data(), seed, 0))
        return nullptr;
    // The name ends at the first zero byte of the fill, or at length if there is none.
    size_t end = 0;
    while (end < length && plain[end] != 0)
        ++end;
    auto* name = static_cast<char*>(libinfoAlloc(end + 1));
    std::memcpy(name, plain.data(), end);
    name[end] = '\0';
    return name;
}
