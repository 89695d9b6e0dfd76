// Helpers the cover-item parts share (covrex_cover.cpp, covrex_cover_access.cpp,
// covrex_cover_remove.cpp, covrex_cover_query.cpp); not a call of the library.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"

namespace covrex_cover_parts {

constexpr int32_t kVersionFsmItemPos = 6060034;  // below: FSM bins use the scope's position
bool isAssertBin(uint64_t t);
bool isCvgHolder(const covrexScope* s);
bool isToggle(const covrexScope* s);
int fixedBins(const covrexScope* s);
covrexBinList* binList(covrexScope* s);
/// The at-least option of a covergroup bin holder (old databases read goals from it).
int32_t atLeastOption(covrexScope* s);
bool oldGoals(covrexT db);
const char* text(covrexT db, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int itemCount(covrexT db, covrexScope* s);
/// The bound check of the set and remove calls: 1 when index may be used.
bool inBound(covrexT db, covrexScope* s, int index);
void itemPosition(const covrexItemSrc& in, covrexSourceInfoT* src);
/// Reads an in-memory item into the out-parameters (each may be NULL).
int readItem(covrexT db, covrexScope* s, void* item, uint64_t type, int index, const char** name,
             covrexCoverDataT* data, covrexSourceInfoT* src);
/// Reads the item described by the streaming descriptor.
int readTemplate(covrexT db, const char** name, covrexCoverDataT* data, covrexSourceInfoT* src);
/// Shared head of the item calls: handle, scope, index. 1 when the call may go on.
bool itemCallOk(covrexT db, covrexScope* s, int index, const char* callName);
int getCoverData(covrexT db, covrexScope* s, int index, const char** name, covrexCoverDataT* data,
                 covrexSourceInfoT* src, const char* callName);
/// Adds the low word of an increment to the count of a located in-memory item (saturating).
int addToCount(covrexT db, covrexScope* holder, void* item, uint64_t type, int index, uint32_t low);
int increment(covrexT db, covrexScope* s, int index, int64_t amount, const char* callName);

}  // namespace covrex_cover_parts
