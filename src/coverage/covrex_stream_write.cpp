// Write streaming: finishing the pending object of a write-streaming handle.
//
// The creation calls of a write-streaming handle leave the object they describe pending
// (a scope template in db->currentScope, an item template in db->currentItem); the next
// creation call, a close of a scope or of the handle finishes it here:
//   1. the database record, once per handle, before anything else: in mode 1 written in
//      the file's form, in mode 4 a reason-0 callback followed by the history callbacks;
//   2. a pending scope: in mode 1 registered under the writer's open scope and written
//      (a two- or six-bin toggle in the token form is held back until its bins are in:
//      its record carries them), in mode 4 announced (reason 1 for a design unit, else 3)
//      as a copy that stays valid until the scope is closed;
//   3. a pending cover item: in mode 1 registered and written, in mode 4 reason 4; the
//      bins of a two- or six-bin toggle go out together when the toggle is closed.
// The scope then carries the written mark 0x40000000 (no attribute or tag can follow).
//
// The database-record-pending state is kept per handle: two write streams open at the
// same time each get their own database record.
#include "coverage/covrex_stream_write.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "coverage/covrex_db.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"

namespace {

constexpr uint32_t kWritten = 0x40000000u;

/// A scope copy of mode 4: the record's bytes and its own name.
struct ScopeCopy {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
    std::string name;
};

struct StreamState {
    bool dbDone = false;
    bool closing = false;
    /// Mode 1, token form: the two- or six-bin toggle whose record waits for its bins.
    covrexScope* heldToggle = nullptr;
    /// Mode 4: the open scope copies, innermost last, and spare ones for reuse.
    std::vector<std::unique_ptr<ScopeCopy>> open;
    std::vector<std::unique_ptr<ScopeCopy>> spare;
    /// The toggle whose bins have come in and are not yet delivered.
    covrexScope* binsOf = nullptr;
    int bins = 0;
    covrexCurrentItem lastBin{};  ///< mode 4: the item slot of the toggle's last bin
};

std::unordered_map<covrexT, StreamState>& states()
{
    static std::unordered_map<covrexT, StreamState> map;
    return map;
}

int fixedBins(const covrexScope* s)
{
    if (!s || s->type != COVREX_TOGGLE)
        return 0;
    return covrexi_toggle_fixed_bins(static_cast<const covrexToggleScope*>(s)->toggleKind);
}

void callback(covrexT db, int reason, covrexObjT obj, int index)
{
    if (!db->streamCallback)
        return;
    covrexCBDataT data{reason, db, obj, index};
    db->streamCallback(db->streamUserData, &data);
}

void databaseRecord(covrexT db)
{
    if (db->mode == COVREX_MODE_WRITE_STREAM) {
        covrexi_write_file_tables(db);
        return;
    }
    callback(db, COVREX_REASON_DB_START, nullptr, -1);
    if (db->streamCallback)
        covrexi_stream_tests(db, db->streamCallback, db->streamUserData);
}

/// Mode 4: a copy of the pending template that stays valid while the scope is open.
covrexScope* pushCopy(StreamState& st, covrexScope* tmpl, covrexScope* parent)
{
    size_t size = covrexi_scope_record_size(tmpl->type, tmpl->name);
    if (size == 0)
        return nullptr;
    std::unique_ptr<ScopeCopy> c;
    if (!st.spare.empty()) {
        c = std::move(st.spare.back());
        st.spare.pop_back();
    } else {
        c = std::make_unique<ScopeCopy>();
    }
    if (c->size < size) {
        c->bytes = std::make_unique<unsigned char[]>(size);
        c->size = size;
    }
    std::memcpy(c->bytes.get(), static_cast<const void*>(tmpl), size);
    c->name = tmpl->name ? tmpl->name : "";
    auto* s = reinterpret_cast<covrexScope*>(c->bytes.get());
    s->name = c->name.data();
    s->parent = parent;
    st.open.push_back(std::move(c));
    return s;
}

void scopeStep(covrexT db, StreamState& st, covrexScope* pending)
{
    covrexScope* parent = db->writerObject;
    covrexScope* written = nullptr;
    bool du = covrexi_is_du_type(pending->type);
    if (db->mode == COVREX_MODE_WRITE_STREAM_CB) {
        if (du) {
            // Instances of later records find their design unit by name.
            db->currentScope = nullptr;
            (void)covrexi_build_scope_record(db, pending);
        }
        written = pushCopy(st, pending, du ? nullptr : parent);
        if (!written)
            return;
        callback(db, du ? COVREX_REASON_DU : COVREX_REASON_SCOPE, written, -1);
    } else {
        db->currentScope = du ? nullptr : parent;
        written = covrexi_build_scope_record(db, pending);
        if (!written) {
            db->currentScope = parent;
            return;
        }
        // The attribute texts are the caller's while streaming: they go out now and are
        // not kept with the registered record.
        bool hold = fixedBins(written) > 0 && db->textForm == 0;
        if (hold) {
            st.heldToggle = written;
        } else {
            covrexi_write_scope_record(db, written);
        }
        if (!hold)
            written->attrs = nullptr;
        covrexi_stats_scope_enter(covrexi_db_stats(db), written);
    }
    if (db->currentItem && db->currentItem->scope == pending)
        db->currentItem->scope = written;
    pending->flags |= kWritten;  // the caller's handle: no attribute or tag after this
    written->flags |= kWritten;
    db->writerObject = written;
    db->currentScope = written;
}

/// Mode 1: the pending item is registered under its scope and written (the bins of a
/// two- or six-bin toggle only collected).
void itemStep(covrexT db, StreamState& st, covrexScope* scope)
{
    covrexCurrentItem* slot = db->currentItem;
    if (fixedBins(scope) > 0) {
        if (db->mode == COVREX_MODE_WRITE_STREAM)
            covrexi_copy_cover_item(db, scope, slot);
        st.binsOf = scope;
        st.bins = slot->coverindex + 1 > st.bins ? slot->coverindex + 1 : st.bins;
        st.lastBin = *slot;
        return;
    }
    if (db->mode == COVREX_MODE_WRITE_STREAM_CB) {
        callback(db, COVREX_REASON_CVBIN, scope, slot->coverindex);
        return;
    }
    // The creation call numbered the item on the scope already; the registration numbers
    // it again.
    if (covrexFullScope* full = covrexi_full(scope); full && slot->coverindex >= 0)
        full->coverCount = slot->coverindex;
    int index = covrexi_copy_cover_item(db, scope, slot);
    if (index < 0)
        return;
    covrexi_write_cover_record(db, scope, index);
    covrexi_stats_cover(covrexi_db_stats(db), scope, index);
}

/// The bins of a closing two- or six-bin toggle go out together.
void toggleBins(covrexT db, StreamState& st, covrexScope* toggle)
{
    int n = fixedBins(toggle);
    if (st.binsOf != toggle)
        st.bins = 0;
    if (db->mode == COVREX_MODE_WRITE_STREAM_CB) {
        // Each bin is described through the item slot from the toggle's collected record.
        covrexCurrentItem bin = st.lastBin;
        covrexItemTemplate item{};
        if (bin.item)
            item = *static_cast<const covrexItemTemplate*>(bin.item);
        const covrexToggle6& record = covrexi_templates(db)->toggleRecord;
        uint8_t kind = static_cast<covrexToggleScope*>(toggle)->toggleKind;
        bin.scope = toggle;
        bin.item = &item;
        for (int i = 0; i < n && st.bins > 0; ++i) {
            item.name = covrexi_toggle_bin_name(kind, i);
            item.intValue = i;
            item.data.data.int64 = static_cast<uint32_t>(record.counts[i]);
            bin.coverindex = i;
            db->currentItem = &bin;
            callback(db, COVREX_REASON_CVBIN, toggle, i);
        }
        db->currentItem = nullptr;
    } else if (st.heldToggle == toggle) {
        // Token form: the record carries the bins and its own end.
        toggle->flags &= ~kWritten;
        covrexi_write_scope_record(db, toggle);
        toggle->attrs = nullptr;
        toggle->flags |= kWritten;
        st.heldToggle = nullptr;
        covrexi_stats_cover(covrexi_db_stats(db), toggle, 0);
    } else {
        covrexi_write_cover_record(db, toggle, 0);
        covrexi_stats_cover(covrexi_db_stats(db), toggle, 0);
    }
    st.binsOf = nullptr;
    st.bins = 0;
}

int flush(covrexT db)
{
    if (!db || !covrexi_is_write_streaming(db))
        return 0;
    StreamState& st = states()[db];
    bool closing = st.closing;
    st.closing = false;
    if (!st.dbDone) {
        st.dbDone = true;
        databaseRecord(db);
    }
    covrexScope* pending = db->currentScope;
    if (pending && pending != db->writerObject && !(pending->flags & kWritten))
        scopeStep(db, st, pending);
    covrexCurrentItem* slot = db->currentItem;
    if (slot && slot->item && db->writerObject) {
        itemStep(db, st, db->writerObject);
        db->currentItem = nullptr;
    }
    if (closing && fixedBins(db->writerObject) > 0)
        toggleBins(db, st, db->writerObject);
    return 0;
}

void popScope(covrexT db)
{
    covrexScope* scope = db->writerObject;
    if (!scope)
        return;
    if (db->mode == COVREX_MODE_WRITE_STREAM_CB) {
        auto it = states().find(db);
        if (it != states().end() && !it->second.open.empty()) {
            StreamState& st = it->second;
            st.spare.push_back(std::move(st.open.back()));
            st.open.pop_back();
            db->writerObject =
                st.open.empty() ? nullptr : reinterpret_cast<covrexScope*>(st.open.back()->bytes.get());
            return;
        }
    }
    db->writerObject = scope->parent;
}

int writeDbAttr(covrexT db, const char* key, const covrexAttrValueT* value)
{
    StreamState& st = states()[db];
    if (!st.dbDone) {
        // The database record carries the attribute list as it is now.
        st.dbDone = true;
        databaseRecord(db);
        return 0;
    }
    if (db->textForm)
        covrexi_write_db_attr_text(db, key, value);
    else
        covrexi_write_db_attribute(db, key, value);
    return 0;
}

int writeFileEntry(covrexT db, const char* name, const char* workDir, const char* timeStamp,
                   const char* altName)
{
    StreamState& st = states()[db];
    if (!st.dbDone) {
        st.dbDone = true;
        databaseRecord(db);  // with an empty file table: the entries follow it
    }
    if (db->textForm) {
        covrexi_write_file_entry_text(db, name, workDir, timeStamp);
    } else {
        covrexFileEntry e{};
        e.name = const_cast<char*>(name);
        e.workDir = const_cast<char*>(workDir);
        e.timeStamp = const_cast<char*>(timeStamp);
        e.altName = const_cast<char*>(altName);
        covrexi_write_file_entry(db, &e);
    }
    return 0;
}

}  // namespace

void covrexi_stream_closing(covrexT db)
{
    // Only for the finishing step of this file: another one keeps no state here.
    if (db && covrexi_is_write_streaming(db))
        states()[db].closing = true;
}

void covrexi_stream_forget(covrexT db) { states().erase(db); }

int covrexi_stream_flush_scope(covrexT db) { return flush(db); }

void covrexi_stream_pop_scope(covrexT db) { popScope(db); }

int covrexi_stream_write_db_attr(covrexT db, const char* key, const covrexAttrValueT* value)
{
    return writeDbAttr(db, key, value);
}

int covrexi_stream_file_entry(covrexT db, const char* name, const char* workDir, const char* timeStamp,
                              const char* altName)
{
    return writeFileEntry(db, name, workDir, timeStamp, altName);
}
