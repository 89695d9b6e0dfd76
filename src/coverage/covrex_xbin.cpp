// Cross-bin enumerator: coverpoints and their bins per covergroup, combination numbers
// and names, and the generation of the combinations a cross keeps.
#include "coverage/covrex_xbin.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_xbin_model.h"

namespace {

// Gives the covergroup on top of the stack, so coverpoints and crosses can be added without an
// explicit begin. ctx must not be NULL here; the callers test it first.
covrexXbinCovergroup* currentCovergroup(covrexCrossBinCtx* ctx)
{
    if (!ctx->top)
        covrexi_xbin_begin_covergroup(ctx);
    return ctx->top;
}

/// The base name of a bin part ("a" of "a[3]").
std::string_view baseOf(std::string_view part)
{
    size_t bracket = part.find('[');
    return bracket == std::string_view::npos ? part : part.substr(0, bracket);
}

/// Looks a name part up in a coverpoint, starting where the previous lookup ended and
/// wrapping round once. The bin, or NULL.
covrexXbinBin* lookupPart(covrexXbinPoint* point, std::string_view part)
{
    // A coverpoint without bins has no group to start from, and the walk below would dereference
    // NULL.
    if (!point->first)
        return nullptr;
    std::string_view base = baseOf(part);
    // The base stops at the bracket, so a shorter base means an index follows. For "a[3]" the base
    // has length 1, the text from position 2 is "3]", and dropping the bracket leaves "3".
    bool hasIndex = base.size() < part.size();
    std::string_view index;
    if (hasIndex) {
        index = part.substr(base.size() + 1);
        if (!index.empty() && index.back() == ']')
            index.remove_suffix(1);
    }
    // The walk wraps from the last group to the first and ends on its return to start, so a miss
    // costs one full round while names arriving in group order are found at once.
    covrexXbinGroup* start = point->lastGroup ? point->lastGroup : point->first;
    covrexXbinGroup* g = start;
    do {
        if (std::string_view(g->base) == base)
            break;
        g = g->next ? g->next : point->first;
    } while (g != start);
    if (std::string_view(g->base) != base)
        return nullptr;
    point->lastGroup = g;
    // A part without an index stands for the bin added last to its group.
    if (!hasIndex)
        return g->last;
    covrexXbinBin* from = (point->lastBin && g == point->lastGroup) ? point->lastBin : g->first;
    // The last bin found may belong to another group; then start at the group's first.
    bool inGroup = false;
    // The search below ends when it meets from again. A from outside this group would never be
    // met, and a miss would loop for ever, so membership is established first.
    for (covrexXbinBin* b = g->first; b; b = b->next)
        if (b == from) {
            inGroup = true;
            break;
        }
    if (!inGroup)
        from = g->first;
    covrexXbinBin* b = from;
    do {
        // Indexes are compared as text, so "3" and "03" are different bins, and a bin without a
        // bracket is passed over even if it shares the base name.
        if (b->hasIndex && std::string_view(b->index) == index) {
            point->lastBin = b;
            return b;
        }
        b = b->next ? b->next : g->first;
    } while (b != from);
    return nullptr;
}

/// The group that holds bin.
covrexXbinGroup* groupOf(covrexXbinPoint* point, const covrexXbinBin* bin)
{
    covrexXbinGroup* found = nullptr;
    for (covrexXbinGroup* g = point->first; g; g = g->next) {
        if (g->first && g->first->ordinal <= bin->ordinal)
            found = g;
    }
    return found;
}

// Writes a part in the form lookupPart reads back: base "a" with index "3" gives "a[3]". hasIndex
// is tested rather than the index text because "a[]" and "a" are different names.
void appendPart(std::string& out, const covrexXbinGroup* g, const covrexXbinBin* b)
{
    out += g->base;
    if (b->hasIndex) {
        out += '[';
        out += b->index;
        out += ']';
    }
}

/// Splits a combination name into its parts; false when it is malformed.
bool splitName(const char* name, int count, std::vector<std::string_view>& parts)
{
    parts.clear();
    if (!name || name[0] != '<')
        return false;
    std::string_view text(name + 1);
    // The search runs from the end because an escaped identifier may itself contain ">".
    size_t close = text.rfind('>');
    if (close == std::string_view::npos)
        return false;
    text = text.substr(0, close);
    size_t pos = 0;
    // With count 2, "<a[3],b>" leaves the text "a[3],b": the first part ends at the comma at 4,
    // the second starts at 5 and ends at 6, the text's length.
    for (int i = 0; i < count; ++i) {
        if (pos > text.size())
            return false;
        size_t end;
        // A comma inside an escaped identifier belongs to the name, so the cut is made at the
        // blank instead. That blank stays in the part, and the bin's recorded name must hold it
        // too for the lookup to match.
        if (pos < text.size() && text[pos] == '\\') {
            // An escaped identifier runs to just after the next blank.
            size_t blank = text.find(' ', pos);
            end = blank == std::string_view::npos ? text.size() : blank + 1;
            size_t bracket = end;
            // An element index may follow the escaped name.
            if (bracket < text.size() && text[bracket] == '[') {
                size_t rb = text.find(']', bracket);
                end = rb == std::string_view::npos ? text.size() : rb + 1;
            }
        } else {
            size_t comma = text.find(',', pos);
            end = comma == std::string_view::npos ? text.size() : comma;
        }
        parts.push_back(text.substr(pos, end - pos));
        pos = end;
        // A missing comma is accepted after the last part alone: "<a>" read with count 2 fails
        // here.
        if (pos < text.size() && text[pos] == ',')
            ++pos;
        else if (i + 1 < count)
            return false;
    }
    // Text left over means more parts than crossed coverpoints: "<a,b,c>" with count 2 stops
    // before "c" and is refused.
    return pos >= text.size();
}

}  // namespace

// A group is created when its first bin arrives, so first ordinals ascend along the list and the
// last group starting at or below ordinal is tried first. With bins a[0], b, a[1], ordinal 2 leads
// to group b, is not found there, and the full search then finds a[1].
covrexXbinBin* covrexi_xbin_bin_at(covrexXbinPoint* point, int32_t ordinal)
{
    if (!point || ordinal < 0 || ordinal >= point->binCount)
        return nullptr;
    covrexXbinGroup* group = nullptr;
    for (covrexXbinGroup* g = point->first; g; g = g->next)
        if (g->first && g->first->ordinal <= ordinal)
            group = g;
    for (covrexXbinBin* b = group ? group->first : nullptr; b; b = b->next)
        if (b->ordinal == ordinal)
            return b;
    // Ordinals of a group are not one run (bins of a base name added apart): search all.
    for (covrexXbinGroup* g = point->first; g; g = g->next)
        for (covrexXbinBin* b = g->first; b; b = b->next)
            if (b->ordinal == ordinal)
                return b;
    return nullptr;
}

covrexCrossBinCtx* covrexi_xbin_create(covrexT db)
{
    auto ctx = std::make_unique<covrexCrossBinCtx>();
    ctx->db = db;
    return ctx.release();
}

// The unique_ptr's destructor frees the context together with the deques that own its covergroup,
// cross, coverpoint, group and bin records, so pointers to those end here. NULL does nothing.
void covrexi_xbin_release(covrexCrossBinCtx* ctx) { std::unique_ptr<covrexCrossBinCtx> owned(ctx); }

covrexT covrexi_xbin_db(const covrexCrossBinCtx* ctx) { return ctx ? ctx->db : nullptr; }

// Opens a level of the covergroup stack; the previous top is kept in below, so covergroups can
// nest. Records live in deques, where adding at the end leaves pointers to earlier elements valid.
void covrexi_xbin_begin_covergroup(covrexCrossBinCtx* ctx)
{
    if (!ctx)
        return;
    covrexXbinCovergroup* cg;
    if (!ctx->freeGroups.empty()) {
        cg = ctx->freeGroups.back();
        ctx->freeGroups.pop_back();
        // The cross record is carried over the reset so that it is used again instead of another
        // being added to the deque. Its count and expression are cleared, which leaves it without
        // combinations until covrexi_xbin_add_cross fills it.
        covrexXbinCross* cross = cg->cross;
        *cg = covrexXbinCovergroup{};
        cg->cross = cross;
        if (cross) {
            cross->count = 0;
            cross->expr = nullptr;
        }
    } else {
        cg = &ctx->covergroups.emplace_back();
    }
    cg->below = ctx->top;
    ctx->top = cg;
    // Bits are indexed by the combination numbers of one cross and mean nothing for another.
    ctx->exclusions.clear();
    ctx->exclusionWords = 0;
    ctx->hasExclusions = false;
}

// The popped record keeps its contents until a later begin resets it, and its coverpoints and bins
// stay in the context's deques. An end with no open covergroup is ignored.
void covrexi_xbin_end_covergroup(covrexCrossBinCtx* ctx)
{
    if (!ctx || !ctx->top)
        return;
    covrexXbinCovergroup* cg = ctx->top;
    ctx->top = cg->below;
    ctx->freeGroups.push_back(cg);
}

// The new coverpoint becomes the head of the list, which is where covrexi_xbin_add_bin puts its
// bins; bins of an earlier coverpoint must therefore be added before the next coverpoint. A NULL
// name is kept as "".
void covrexi_xbin_add_coverpoint(covrexCrossBinCtx* ctx, const char* name)
{
    if (!ctx)
        return;
    covrexXbinCovergroup* cg = currentCovergroup(ctx);
    covrexXbinPoint& p = ctx->points.emplace_back();
    p.name = name ? name : "";
    p.next = cg->points;
    cg->points = &p;
}

void covrexi_xbin_add_bin(covrexCrossBinCtx* ctx, const char* name, const char* valueText)
{
    // No covergroup is begun here, since a bin has no meaning without a coverpoint to number it
    // in.
    if (!ctx || !ctx->top || !ctx->top->points || !name)
        return;
    covrexXbinPoint* p = ctx->top->points;
    std::string_view full(name);
    covrexXbinBin& b = ctx->bins.emplace_back();
    // "a[3]" splits into base "a" and rest "3]", whose last character is dropped. The test for an
    // empty rest covers "a[", as removing a suffix from an empty view is undefined.
    size_t bracket = full.find('[');
    std::string_view base = full;
    if (bracket != std::string_view::npos) {
        base = full.substr(0, bracket);
        std::string_view rest = full.substr(bracket + 1);
        if (!rest.empty())
            rest.remove_suffix(1);
        b.index = rest;
        b.hasIndex = true;
    }
    if (valueText) {
        b.valueText = valueText;
        b.hasValueText = true;
    }
    // Ordinals run across the groups in order of arrival: a[0], b, a[1] get 0, 1, 2. Combination
    // numbers are built from them, so they must not change once given.
    b.ordinal = p->binCount++;
    covrexXbinGroup* g = p->first;
    while (g && std::string_view(g->base) != base)
        g = g->next;
    if (!g) {
        g = &ctx->groups.emplace_back();
        g->base = base;
        if (p->last)
            p->last->next = g;
        else
            p->first = g;
        p->last = g;
    }
    // Bins are appended, so ordinals ascend within a group even when bins of other groups came in
    // between.
    if (g->last)
        g->last->next = &b;
    else
        g->first = &b;
    g->last = &b;
}

// Items of other types, or whose data cannot be read, take no ordinal, so a bin's ordinal can be
// lower than its item index.
void covrexi_xbin_add_coverpoint_scope(covrexCrossBinCtx* ctx, covrexScopeT coverpoint)
{
    if (!ctx || !coverpoint)
        return;
    covrexT db = ctx->db;
    covrexi_xbin_add_coverpoint(ctx, coverpoint->name);
    int n = covrexi_scope_item_count(db, coverpoint);
    for (int i = 0; i < n; ++i) {
        covrexCoverDataT data{};
        if (covrexi_cover_item_data(db, coverpoint, i, &data) != 0 || data.type != COVREX_CVGBIN)
            continue;
        const char* itemName = covrexi_cover_item_name(db, coverpoint, i);
        const covrexAttrValueT* rhs = covrex_AttrMatch(db, coverpoint, i, "BINRHS");
        const char* text = rhs && rhs->type == COVREX_ATTR_STRING ? rhs->u.svalue : nullptr;
        // A bin without a name is added as "", because covrexi_xbin_add_bin ignores NULL and the
        // ordinals of the bins after it would shift.
        covrexi_xbin_add_bin(ctx, itemName ? itemName : "", text);
    }
}

// Resolves the crossed names among the coverpoints of the open covergroup, so these must be added
// before the cross. A name carried by several coverpoints gives one position for each.
int covrexi_xbin_add_cross(covrexCrossBinCtx* ctx, covrexScopeT cross, covrexExprT expr)
{
    if (!ctx || !cross)
        return -1;
    int n = 0;
    if (covrex_GetNumCrossedCvps(ctx->db, cross, &n) != 0 || n < 0)
        return -1;
    covrexXbinCovergroup* cg = currentCovergroup(ctx);
    // A covergroup has one cross record, filled afresh for each cross; a pointer kept from an
    // earlier cross then describes the new one.
    if (!cg->cross)
        cg->cross = &ctx->crosses.emplace_back();
    covrexXbinCross* record = cg->cross;
    record->ctx = ctx;
    record->count = 0;
    record->expr = expr;
    ctx->exclusions.clear();
    ctx->exclusionWords = 0;
    ctx->hasExclusions = false;
    // The coverpoint list is newest first; the cross takes them oldest first so that
    // several coverpoints of one name keep the order they were added in.
    std::vector<covrexXbinPoint*> ordered;
    for (covrexXbinPoint* p = cg->points; p; p = p->next)
        ordered.insert(ordered.begin(), p);
    for (int i = 0; i < n; ++i) {
        const char* name = covrex_GetIthCrossedCvpName(ctx->db, cross, i);
        if (!name) {
            // A zero count keeps a partly resolved cross from being numbered or enumerated.
            record->count = 0;
            return -1;
        }
        for (covrexXbinPoint* p : ordered) {
            if (p->name != name)
                continue;
            if (record->count >= COVREX_XBIN_MAX_CROSSED) {
                // More crossed coverpoints than the record holds: the cross is refused.
                record->count = 0;
                return -1;
            }
            record->points[record->count++] = p;
        }
    }
    return 0;
}

covrexXbinCross* covrexi_xbin_current_cross(covrexCrossBinCtx* ctx)
{
    return ctx && ctx->top ? ctx->top->cross : nullptr;
}

// Multiplies the bin counts, testing against the maximum divided by n before each product so the
// multiplication cannot overflow. Saturation does not end the loop, because a later coverpoint
// without bins still makes the result 0.
int64_t covrexi_xbin_count(const covrexXbinCross* cross)
{
    if (!cross || cross->count == 0)
        return 0;
    int64_t product = 1;
    for (int i = 0; i < cross->count; ++i) {
        int64_t n = cross->points[i]->binCount;
        if (n == 0)
            return 0;
        if (product > std::numeric_limits<int64_t>::max() / n)
            product = std::numeric_limits<int64_t>::max();
        else
            product *= n;
    }
    return product;
}

// Treats the ordinals as digits of a mixed-radix number: with 2 and 3 bins, ordinals 1 and 2 give
// (0*2+1)*3+2 = 5.
int64_t covrexi_xbin_index(covrexT, covrexXbinCross* cross, const char* name)
{
    if (!cross || !name || name[0] != '<' || cross->count == 0)
        return -1;
    std::vector<std::string_view> parts;
    if (!splitName(name, cross->count, parts))
        return -1;
    int64_t total = covrexi_xbin_count(cross);
    // A saturated count is not the true one, and the number built below could overflow.
    if (total <= 0 || total == std::numeric_limits<int64_t>::max())
        return -1;
    int64_t number = 0;
    for (int i = 0; i < cross->count; ++i) {
        covrexXbinBin* b = lookupPart(cross->points[i], parts[i]);
        if (!b)
            return -1;
        number = number * cross->points[i]->binCount + b->ordinal;
    }
    return number;
}

// Takes the digits off from the last coverpoint: with 2 and 3 bins, number 5 gives 5%3 = 2, then
// (5-2)/3 = 1 for the first. A coverpoint without bins makes total 0, so the range test also
// prevents a division by zero.
const char* covrexi_xbin_name(covrexT, covrexXbinCross* cross, int64_t number)
{
    if (!cross || !cross->ctx)
        return nullptr;
    int64_t total = covrexi_xbin_count(cross);
    if (number < 0 || number >= total)
        return nullptr;
    std::vector<std::pair<covrexXbinGroup*, covrexXbinBin*>> chosen(cross->count);
    for (int i = cross->count - 1; i >= 0; --i) {
        covrexXbinPoint* p = cross->points[i];
        auto r = static_cast<int32_t>(number % p->binCount);
        covrexXbinBin* b = covrexi_xbin_bin_at(p, r);
        if (!b)
            return nullptr;
        chosen[i] = {groupOf(p, b), b};
        number = (number - r) / p->binCount;
    }
    std::string& out = cross->ctx->nameBuffer;
    out = "<";
    for (int i = 0; i < cross->count; ++i) {
        if (i)
            out += ',';
        appendPart(out, chosen[i].first, chosen[i].second);
    }
    out += '>';
    return out.c_str();
}

int64_t covrexi_xbin_generate(covrexCrossBinCtx* ctx, covrexXbinCallback cb, void* userdata)
{
    covrexXbinCross* cross = covrexi_xbin_current_cross(ctx);
    if (!ctx || !cross || !cb || cross->count == 0)
        return 0;
    int64_t total = covrexi_xbin_count(cross);
    // The size is tested before the exclusion vector is allocated, since that takes one bit per
    // combination.
    if (total > COVREX_XBIN_MAX_COMBINATIONS) {
        ctx->exclusionWords = -1;
        return -1;
    }
    if (total == 0)
        return 0;
    ctx->hasExclusions = false;
    if (cross->expr) {
        if (covrexi_xsel_exclusions(ctx) != 0)
            return -1;
    }
    const int k = cross->count;
    // The stride is the product of the bin counts to the right: counts 2, 3, 4 give 12, 4, 1.
    std::vector<int64_t> stride(k);
    int64_t s = 1;
    for (int i = k - 1; i >= 0; --i) {
        stride[i] = s;
        s *= cross->points[i]->binCount;
    }
    std::vector<covrexXbinGroup*> group(k);
    std::vector<covrexXbinBin*> bin(k);
    for (int i = 0; i < k; ++i) {
        // total is not 0, so each crossed coverpoint has a group, and a group is created together
        // with its first bin.
        group[i] = cross->points[i]->first;
        bin[i] = group[i]->first;
    }
    int64_t made = 0;
    std::string name;
    for (;;) {
        int64_t number = 0;
        for (int i = 0; i < k; ++i)
            number += bin[i]->ordinal * stride[i];
        // Number 70 is bit 6 of word 1.
        bool excluded =
            ctx->hasExclusions && ((ctx->exclusions[static_cast<size_t>(number >> 6)] >> (number & 63)) & 1);
        if (!excluded) {
            name = "<";
            for (int i = 0; i < k; ++i) {
                if (i)
                    name += ',';
                appendPart(name, group[i], bin[i]);
            }
            name += '>';
            // The count includes the callback that stops the generation; excluded combinations
            // reach neither the count nor the callback.
            ++made;
            if (cb(name.c_str(), number, ctx, userdata) == 0)
                return made;
        }
        // Odometer: the first crossed coverpoint advances fastest.
        int i = 0;
        // A coverpoint steps through its group, then to the next group, and on running out resets
        // and carries into the next coverpoint. Bins a[0], b, a[1] are thus visited as a[0], a[1],
        // b, while the number still comes from the ordinals. A carry out of the last coverpoint
        // ends the enumeration.
        for (; i < k; ++i) {
            if (bin[i]->next) {
                bin[i] = bin[i]->next;
                break;
            }
            if (group[i]->next) {
                group[i] = group[i]->next;
                bin[i] = group[i]->first;
                break;
            }
            group[i] = cross->points[i]->first;
            bin[i] = group[i]->first;
        }
        if (i == k)
            return made;
    }
}

// Checks the parts without building a number, so it also works for a cross whose count saturates.
// The lookups move the positions remembered in the coverpoints.
int covrexi_match_cross_bin_name(covrexCrossBinCtx* ctx, covrexScopeT, const char* name)
{
    covrexXbinCross* cross = covrexi_xbin_current_cross(ctx);
    if (!cross || cross->count == 0)
        return 0;
    std::vector<std::string_view> parts;
    if (!splitName(name, cross->count, parts))
        return 0;
    for (int i = 0; i < cross->count; ++i)
        if (!lookupPart(cross->points[i], parts[i]))
            return 0;
    return 1;
}

// --- the core's names ---

covrexCrossBinCtx* covrexi_cvg_expr_create(covrexT db) { return covrexi_xbin_create(db); }
void covrexi_cvg_expr_destroy(covrexCrossBinCtx* ctx) { covrexi_xbin_release(ctx); }
// These functions forward their arguments unchanged, so both sets of names work on the same
// contexts.
void covrexi_cvg_expr_begin(covrexCrossBinCtx* ctx) { covrexi_xbin_begin_covergroup(ctx); }
void covrexi_cvg_expr_end(covrexCrossBinCtx* ctx) { covrexi_xbin_end_covergroup(ctx); }
void covrexi_cvg_expr_add_cvp_name(covrexCrossBinCtx* ctx, const char* name)
{
    covrexi_xbin_add_coverpoint(ctx, name);
}
void covrexi_cvg_expr_add_bin(covrexCrossBinCtx* ctx, const char* name, const char* rhs)
{
    covrexi_xbin_add_bin(ctx, name, rhs);
}
void covrexi_cvg_expr_add_cvp(covrexCrossBinCtx* ctx, covrexScopeT coverpoint)
{
    covrexi_xbin_add_coverpoint_scope(ctx, coverpoint);
}
int covrexi_cvg_expr_set_cross(covrexCrossBinCtx* ctx, covrexScopeT cross, covrexExprT expr)
{
    return covrexi_xbin_add_cross(ctx, cross, expr);
}
int64_t covrexi_cvg_expr_enumerate(covrexCrossBinCtx* ctx, covrexXbinCallback cb, void* userdata)
{
    return covrexi_xbin_generate(ctx, cb, userdata);
}
