// The logger's byte output: big-endian fields and texts written straight into the TOC
// channel of the current data channel's file, handing the buffer on whenever the write
// position passes the channel's limit. Internal to the logger's source files.
#pragma once

#include <cstdint>

#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_wfile.h"

namespace zvxlog {

class Out {
public:
    Out() : ch_(tocOf(zvxLoggerCurrentChannel())) {}
    bool ok() const { return ch_ != nullptr; }
    void u8(uint32_t v)
    {
        *ch_->cursor++ = static_cast<unsigned char>(v);
        done();
    }
    void u32(uint32_t v)
    {
        ch_->cursor = zvxw::put32(ch_->cursor, v);
        done();
    }
    void u64(uint64_t v)
    {
        ch_->cursor = zvxw::put64(ch_->cursor, v);
        done();
    }
    /// A length-prefixed text; NULL is the empty text.
    void text(const char* t) { zvxiPutString(ch_, t); }

private:
    static ZvxWrtChannel* tocOf(ZvxWrtChannel* data)
    {
        return data && data->file ? data->file->toc : nullptr;
    }
    void done()
    {
        ch_->flags |= ZVXC_DIRTY;
        // The limit leaves 29 bytes of slack; every field is smaller.
        if (ch_->cursor >= ch_->limit && ch_->flush)
            ch_->flush(ch_);
    }
    ZvxWrtChannel* ch_;
};

/// Token 35 for a source file when its record is not written yet; its id.
int32_t sourceFileRecord(Out& out, const char* name);
/// The id of a source file, entering it when new (no record written).
int32_t sourceFileEnter(const char* name);

}  // namespace zvxlog

/// Tests: forgets the maps and starts the type and source-file counters again.
void zvxiLoggerTypesReset();
