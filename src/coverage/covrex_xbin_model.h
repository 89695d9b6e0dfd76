// The records of the cross-bin enumerator, shared by the enumerator and the select
// expressions that compute its exclusion vectors. Not for other modules.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "coverage/covrex_xbin.h"
#include "coverage/covrex_xbin_select.h"

struct covrexXbinBin {
    std::string valueText;  ///< its "BINRHS" text
    bool hasValueText = false;
    std::string index;  ///< element index text ("3" of "a[3]")
    bool hasIndex = false;
    int32_t ordinal = 0;            ///< position among the coverpoint's bins
    covrexXbinBin* next = nullptr;  ///< next bin of the group
    bool parsed = false;            ///< values built from valueText
    covrexXselValues values;
};

struct covrexXbinGroup {
    std::string base;  ///< bin name without its element index
    covrexXbinBin* first = nullptr;
    covrexXbinBin* last = nullptr;
    covrexXbinGroup* next = nullptr;
};

struct covrexXbinPoint {
    std::string name;
    covrexXbinGroup* first = nullptr;
    covrexXbinGroup* last = nullptr;
    int32_t binCount = 0;
    covrexXbinPoint* next = nullptr;       ///< next (older) coverpoint of the covergroup
    covrexXbinGroup* lastGroup = nullptr;  ///< where the previous name lookup ended
    covrexXbinBin* lastBin = nullptr;
};

struct covrexXbinCross {
    covrexCrossBinCtx* ctx = nullptr;
    covrexXbinPoint* points[COVREX_XBIN_MAX_CROSSED] = {};
    int32_t count = 0;
    covrexExprT expr = nullptr;
};

struct covrexXbinCovergroup {
    covrexXbinPoint* points = nullptr;  ///< most recently added first
    covrexXbinCross* cross = nullptr;
    covrexXbinCovergroup* below = nullptr;
};

struct covrexCrossBinCtx {
    covrexT db = nullptr;
    covrexXbinCovergroup* top = nullptr;
    std::vector<covrexXbinCovergroup*> freeGroups;
    std::deque<covrexXbinCovergroup> covergroups;
    std::deque<covrexXbinCross> crosses;
    std::deque<covrexXbinPoint> points;
    std::deque<covrexXbinGroup> groups;
    std::deque<covrexXbinBin> bins;
    std::vector<uint64_t> exclusions;  ///< one bit per combination
    int64_t exclusionWords = 0;        ///< 0 none, -1 too big to enumerate
    bool hasExclusions = false;
    std::string nameBuffer;  ///< covrexi_xbin_name
};

/// The bin of ordinal o of a coverpoint (NULL when out of range).
covrexXbinBin* covrexi_xbin_bin_at(covrexXbinPoint* point, int32_t ordinal);
