// A data channel over a private buffer for encoder tests: the flush keeps what was sent,
// ended by 55 as the file layer ends a full block, and starts the next block.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvx/writer/zvx_wfile.h"
#include "zvx_records_decode.h"

namespace ztest {

using Bytes = std::vector<unsigned char>;

struct TestChannel {
    ZvxWrtFile file{};
    ZvxWrtChannel ch{};
    Bytes buf;
    Bytes sent;
    int flushes = 0;

    explicit TestChannel(int size = 4096)
    {
        buf.assign(static_cast<size_t>(size), 0xEE);
        file.bufferSize = size;
        file.encodeEnable = 0xffff;
        ch.file = &file;
        ch.kind = 1;
        ch.number = 5;
        ch.start = buf.data();
        ch.cursor = buf.data();
        ch.limit = buf.data() + size - 29;
        ch.lastEncTime = -1;
        ch.flush = &TestChannel::flushFn;
        current() = this;
    }
    static TestChannel*& current()
    {
        static TestChannel* c = nullptr;
        return c;
    }
    static void flushFn(ZvxWrtChannel* c)
    {
        TestChannel* t = current();
        ASSERT_LE(c->cursor, c->start + t->file.bufferSize - 1) << "record written past the buffer";
        t->sent.insert(t->sent.end(), c->start, c->cursor);
        t->sent.push_back(55);
        c->cursor = c->start;
        c->prevArchive = 0;
        ++t->flushes;
    }
    /// Everything written so far: the sent blocks and the current buffer.
    Bytes all() const
    {
        Bytes b = sent;
        b.insert(b.end(), ch.start, ch.cursor);
        return b;
    }
    Bytes pending() const { return Bytes(ch.start, ch.cursor); }
    std::vector<std::string> records() const
    {
        Bytes b = all();
        return zvxdec::decodeAll(b.data(), b.size());
    }
};

inline Bytes hex(const char* text)
{
    Bytes b;
    for (const char* p = text; *p;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        b.push_back(static_cast<unsigned char>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return b;
}

}  // namespace ztest
