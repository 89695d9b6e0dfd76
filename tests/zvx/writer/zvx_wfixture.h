// Test fixture of the writer: a scratch folder, the platform's fault table to make its
// writes fail on demand, and readers of parcels and pieces written to disk.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/fault.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_windex.h"

namespace wtest {

using Bytes = std::vector<unsigned char>;

inline int16_t be16(const unsigned char* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

inline int32_t be32(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                p[3]);
}

inline int64_t be64(const unsigned char* p)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(be32(p))) << 32) |
                                static_cast<uint32_t>(be32(p + 4)));
}

/// The positioned writes made (or refused) since the platform's fault table was reset.
inline long writeCalls() { return plat_fault_calls(PlatOp::write); }

/// Every positioned write from the n-th on (1-based, counted from the table's reset)
/// fails with err.
inline void failWritesFrom(long n, int err)
{
    plat_fault_set(PlatOp::write, err, -1, int(n - 1 - writeCalls()));
}

struct WriterTest : testing::Test {
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/zvxwtestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        plat_fault_reset();
        // The file layer on its own: no logger, no indexing, and every write made by its
        // caller, in order, so that an injected failure is seen where it happens.
        zvxiSetWriteOut(0);
        zvxLoggerUninstall();
        zvxIndexUninstall();
        for (const char* v : {"ZVXNOCOMPRESS", "QZT_ZVX_NO_OP_LEVEL", "QZT_ZVX_FAST_BUFFER_EXTEND", "ZVXDIR",
                              "QZT_ZVX_DEBUG", "QZT_ZVX_DEBUG_FILE", "QZT_ZVX_TARGET_PARCEL"})
            unsetenv(v);
    }

    void TearDown() override
    {
        plat_fault_reset();
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir;
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    static Bytes readFile(const std::string& p)
    {
        Bytes b;
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f)
            return b;
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            b.insert(b.end(), buf, buf + n);
        std::fclose(f);
        return b;
    }
};

/// A parcel of a file image, by position.
inline const unsigned char* parcelAt(const Bytes& file, int64_t pos) { return file.data() + pos; }

/// Deterministic filler bytes that the coder cannot shorten.
inline Bytes noise(size_t n, uint32_t seed = 1)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<unsigned char>(x);
    }
    return b;
}

}  // namespace wtest

namespace wtest {

struct Block {
    int32_t bsq = 0;
    int32_t psq = 0;
    int32_t size = 0;       // stored size field (negative: stored as is)
    std::vector<int> tags;  // tags of the pieces in order
    Bytes bytes;            // expanded block
};

inline int64_t trailerNext(const Bytes& file, int64_t parcel) { return be64(file.data() + parcel + 8184); }

/// Reads blocks starting at pos until the stream ends; checks block ids of continuations.
inline std::vector<Block> readBlocks(const Bytes& file, int64_t pos, int limit = 1000)
{
    std::vector<Block> out;
    while (limit-- > 0 && pos > 0) {
        int64_t parcel = pos & ~int64_t{8191};
        int off = static_cast<int>(pos & 8191);
        if (parcel + 8192 > static_cast<int64_t>(file.size()))
            break;
        const unsigned char* p = file.data() + parcel;
        int tag = be16(p + off);
        if (tag == -6) {
            parcel = trailerNext(file, parcel);
            if (parcel <= 0 || parcel + 8192 > static_cast<int64_t>(file.size()))
                break;
            p = file.data() + parcel;
            off = 0;
            tag = be16(p);
        }
        if (tag != -1 && tag != -3)
            break;
        Block b;
        int len = be16(p + off + 2);
        b.size = be32(p + off + 4);
        b.bsq = be32(p + off + 8);
        b.psq = be32(p + off + 12);
        b.tags.push_back(tag);
        Bytes stored(p + off + 16, p + off + 16 + len);
        int raw = off + 16 + len;
        bool more = tag == -3;
        while (more) {
            parcel = trailerNext(file, parcel);
            if (parcel <= 0 || parcel + 8192 > static_cast<int64_t>(file.size()))
                return out;
            p = file.data() + parcel;
            int t = be16(p);
            int l = be16(p + 2);
            b.tags.push_back(t);
            if (be32(p + 4) != b.bsq)
                return out;
            int hdr = 12;
            if (t == -7) {
                b.size = be32(p + 12);
                hdr = 16;
            } else if (t != -4 && t != -5) {
                return out;
            }
            stored.insert(stored.end(), p + hdr, p + hdr + l);
            raw = hdr + l;
            more = t == -4;
        }
        if (b.size > 0) {
            ZvxDecompressor* d = zvxDecompressCreate(1, nullptr, 0);
            b.bytes.resize(300000);
            int64_t n = zvxBlockDecompress(d, stored.data(), stored.size(), b.bytes.data(), b.bytes.size());
            zvxDecompressDestroy(d);
            b.bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            b.bytes = stored;
        }
        out.push_back(b);
        pos = raw < 8128 ? parcel + raw : trailerNext(file, parcel);
    }
    return out;
}

}  // namespace wtest
