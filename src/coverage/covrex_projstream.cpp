// The covergroup projection layer of streaming reads.
#include "coverage/covrex_projstream.h"

#include <cstdio>
#include <cstring>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_projection.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_typecov.h"

namespace {

// The names of scopes the layer makes in its side database. The first gets a depth number
// appended, the second holds copies of instances that are not projected, and the third marks the
// current covergroup's type copy until a projection name may replace it.
const char* const kDepthName = "#projected_cvgs#";
const char* const kTopName = "#projected_curr_top#";
const char* const kTypeName = "#projected_curr_cvg_type#";
// On a type copy this attribute holds the source covergroup's own name, since the copy itself is
// named kTypeName. projectedCovergroup finds its model through it.
const char* const kTypeAttr = "#CVGTYPENAME#";

/// The bin kinds a projection keeps: CVGBIN, IGNOREBIN, ILLEGALBIN, DEFAULTBIN.
constexpr uint64_t kKeptBins = 0x380001;

// Declared ahead because projectedCovergroup needs it, while the definition follows further down
// in the second unnamed namespace.
covrexScope* copyFrom(CovrexProjectionState* st, covrexT from, covrexScope* parent, covrexScope* s,
                      const char* name);

covrexScope* copyNamed(CovrexProjectionState* st, covrexScope* parent, covrexScope* s, const char* name)
{
    return copyFrom(st, st->reading, parent, s, name);
}

// A null parent puts the scope at the top of the side database, which is where depthContainer
// looks it up again.
covrexScope* container(covrexT side, const char* name)
{
    return covrex_CreateScope(side, nullptr, name, nullptr, 1, 2, COVREX_GENERIC, 0);
}

// Finds or makes the container for the current class depth, so calling it after depth changes
// moves to the matching level. At depth 2 the name is "#projected_cvgs#_2".
covrexScope* depthContainer(CovrexProjectionState* st)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_%d", kDepthName, st->depth);
    covrexScope* found = covrexi_lookup_child(st->side, nullptr, name, COVREX_GENERIC);
    return found ? found : container(st->side, name);
}

const char* textAttr(covrexT db, covrexObjT obj, const char* key)
{
    return covrexi_projection_text(db, obj, key);
}

void setText(covrexT db, covrexObjT obj, const char* key, const char* text)
{
    covrexi_projection_set_text(db, obj, key, text);
}

/// Copies the attributes of object (item index) of one database onto another's.
void copyAttrs(covrexT to, covrexObjT toObj, int toIndex, covrexT from, covrexObjT fromObj, int fromIndex)
{
    covrexAttrValueT v{};
    // Each step passes the previous key to get the next one, and v is refilled on the way. An
    // index of -1 stands for the scope itself rather than one of its items.
    for (const char* key = covrex_AttrGetNext(from, fromObj, fromIndex, nullptr, &v); key;
         key = covrex_AttrGetNext(from, fromObj, fromIndex, key, &v)) {
        covrexAttrValueT copy{};
        covrexi_copy_attr_value(to, &copy, from, &v);
        covrex_AttrAdd(to, toObj, toIndex, key, &copy);
    }
}

std::vector<covrexScope*> children(covrexT db, covrexScope* s, uint64_t mask)
{
    return covrexi_projection_children(db, s, mask);
}

bool hasInstance(covrexT db, covrexScope* cg)
{
    return cg && covrex_NextSubScope(db, cg, nullptr, COVREX_COVERINSTANCE) != nullptr;
}

/// The innermost open scope the layer keeps is a covergroup.
bool underCovergroup(const CovrexProjectionState* st)
{
    // scopeStart asks this before it pushes the new scope and scopeEnd after it has popped the
    // ending one, so in both places the answer is about the parent of the coverpoint or cross.
    return !st->openTypes.empty() && st->openTypes.back() == COVREX_COVERGROUP;
}

// Without a client callback the read simply goes on.
int toClient(CovrexProjectionState* st, covrexCBDataT* record)
{
    return st->clientCb ? st->clientCb(st->clientData, record) : COVREX_SCAN_CONTINUE;
}

/// Merges a covergroup's instances into its type level and hands it to the client.
void replay(CovrexProjectionState* st, covrexScope* cg)
{
    // The merge has to come before the walk: coverItem drops the type-level bins while reading, so
    // the copy has none of its own to show until they are summed from the instances.
    covrexi_merge_cvg_instances(st->side, cg);
    // covrexi_projection_replay moves the read database's current scope along with the replayed
    // scopes. It is put back here so that the interrupted read continues where it was.
    covrexScope* savedScope = st->reading->currentScope;
    covrex_CallBack(st->side, cg, covrexi_projection_replay, st);
    st->reading->currentScope = savedScope;
}

/// Replays the covergroups of c that hold instances, then removes them (when c is a depth
/// container, the container itself goes too).
void replayHolders(CovrexProjectionState* st, covrexScope* c)
{
    // children returns a separate list, so removing a covergroup inside the loop does not disturb
    // the iteration.
    for (covrexScope* cg : children(st->side, c, COVREX_COVERGROUP)) {
        // Type copies that received no instances are skipped and stay under c. The container
        // itself is removed by the caller at the end of a class.
        if (!hasInstance(st->side, cg))
            continue;
        if (!st->stopped)
            replay(st, cg);
        // The class position must not keep pointing at a scope that is about to be removed, so it
        // steps up to the parent first.
        if (cg == st->classContainer)
            st->classContainer = cg->parent;
        covrex_RemoveScope(st->side, cg);
    }
}

/// A covergroup named name beside the class container, modelled on the type copy of the
/// covergroup named typeName; NULL when there is no model.
covrexScope* projectedCovergroup(CovrexProjectionState* st, covrexScope* holder, const char* name,
                                 const std::string& typeName)
{
    // An existing covergroup of that name is reused, which is how instances of different
    // covergroup types end up together.
    if (covrexScope* found = covrexi_lookup_child(st->side, holder, name, COVREX_COVERGROUP))
        return found;
    covrexScope* model = nullptr;
    // There is no early exit, so the last covergroup with a matching type name becomes the model.
    for (covrexScope* cg : children(st->side, holder, COVREX_COVERGROUP)) {
        const char* t = textAttr(st->side, cg, kTypeAttr);
        if (t && typeName == t)
            model = cg;
    }
    if (!model)
        return nullptr;
    // Made the way the layer makes its other copies (a clone of the model would be refused
    // under the side database's containers).
    covrexScope* made = copyFrom(st, st->side, holder, model, name);
    if (!made)
        return nullptr;
    // The copy inherited the type name from the model. Without the attribute it cannot be taken
    // for a type copy when a later instance looks for its model.
    covrex_AttrRemove(st->side, made, -1, kTypeAttr);
    // Coverpoints must be copied before crosses, because copyFrom looks up a cross's points by
    // name under the new parent and gives up if one is missing.
    for (uint64_t kind : {COVREX_COVERPOINT, COVREX_CROSS})
        for (covrexScope* p : children(st->side, model, kind))
            copyFrom(st, st->side, made, p, p->name);
    return made;
}

int scopeStart(CovrexProjectionState* st, covrexCBDataT* record)
{
    auto* s = static_cast<covrexScope*>(record->obj);
    const uint64_t type = s->type;
    // A flagged class opens a container of its own, one level deeper, and is handed to the client
    // at once. It is not pushed on the open stacks; scopeEnd recognises its end by the same type
    // and flag.
    if (type == COVREX_CLASS_TYPE && (s->flags & COVREX_SCOPE_PROJECTION)) {
        ++st->depth;
        st->classContainer = depthContainer(st);
        return toClient(st, record);
    }
    if (type == COVREX_COVERGROUP) {
        covrexScope* holder = st->classContainer;
        // One type copy per class container: the last covergroup's.
        if (covrexScope* old = covrexi_lookup_child(st->side, holder, kTypeName, COVREX_COVERGROUP))
            covrex_RemoveScope(st->side, old);
        // The covergroup is copied twice: under kTypeName on the class side, as the model for
        // projected covergroups, and under its own name on the top side, for instances without a
        // projection name. Both positions then move into their copies.
        covrexScope* typeCopy = copyNamed(st, holder, s, kTypeName);
        covrexScope* topCopy = covrexi_projection_copy_scope(st, st->topContainer, record, 0);
        if (typeCopy) {
            setText(st->side, typeCopy, kTypeAttr, s->name ? s->name : "");
            st->classContainer = typeCopy;
        }
        if (topCopy)
            st->topContainer = topCopy;
        // Pushed even if a copy failed, since scopeEnd pops one entry for each kept scope that
        // ends.
        st->openTypes.push_back(type);
        st->openNames.emplace_back(s->name ? s->name : "");
        return COVREX_SCAN_CONTINUE;
    }
    if (type == COVREX_COVERINSTANCE) {
        const char* into = textAttr(st->reading, s, "PROJECTIONNAME");
        covrexScope* cc = st->classContainer;
        // With instances naming "all", "all" and "other", the first finds the position at the type
        // copy and makes "all". When it ends the position is back at "all", so the second matches
        // and goes straight in. The third differs again and gets "other" beside it.
        if (into && cc && cc->name && std::strcmp(into, cc->name) != 0) {
            // The instance joins the covergroup it is projected into, made beside the
            // class container after the covergroup type it came from.
            std::string typeName;
            // Searched from the innermost scope outwards, so the covergroup directly around the
            // instance supplies the type name.
            for (size_t i = st->openTypes.size(); i-- > 0;)
                if (st->openTypes[i] == COVREX_COVERGROUP) {
                    typeName = st->openNames[i];
                    break;
                }
            if (covrexScope* target = projectedCovergroup(st, cc->parent, into, typeName))
                st->classContainer = target;
            else if (std::strcmp(cc->name, kTypeName) == 0)
                covrexi_rename_scope(st->side, cc, into);
        }
        if (into) {
            if (covrexScope* copy = covrexi_projection_copy_scope(st, st->classContainer, record, 1))
                st->classContainer = copy;
            // Remembers which side the open instance went to. Its coverpoints, crosses and bins
            // follow this value, and scopeEnd uses it to step back on the same side.
            st->inClass = 1;
        } else {
            if (covrexScope* copy = covrexi_projection_copy_scope(st, st->topContainer, record, 0))
                st->topContainer = copy;
            st->inClass = 0;
        }
        st->openTypes.push_back(type);
        st->openNames.emplace_back(s->name ? s->name : "");
        return COVREX_SCAN_CONTINUE;
    }
    if (type == COVREX_COVERPOINT || type == COVREX_CROSS) {
        // Directly under the covergroup, a coverpoint or cross belongs to the type level and is
        // copied to both sides. Inside an instance it goes to the side the instance went to.
        if (underCovergroup(st)) {
            if (covrexScope* c = covrexi_projection_copy_scope(st, st->classContainer, record, 1))
                st->classContainer = c;
            if (covrexScope* c = covrexi_projection_copy_scope(st, st->topContainer, record, 0))
                st->topContainer = c;
        } else if (st->inClass) {
            if (covrexScope* c = covrexi_projection_copy_scope(st, st->classContainer, record, 1))
                st->classContainer = c;
        } else if (covrexScope* c = covrexi_projection_copy_scope(st, st->topContainer, record, 0)) {
            st->topContainer = c;
        }
        st->openTypes.push_back(type);
        st->openNames.emplace_back(s->name ? s->name : "");
        return COVREX_SCAN_CONTINUE;
    }
    return toClient(st, record);
}

void up(covrexScope*& c)
{
    // Stops at a scope without a parent, so the position never becomes null by stepping up.
    if (c && c->parent)
        c = c->parent;
}

int scopeEnd(CovrexProjectionState* st, covrexCBDataT* record)
{
    auto* s = static_cast<covrexScope*>(record->obj);
    if (!s)
        return toClient(st, record);
    const uint64_t type = s->type;
    if (type == COVREX_CLASS_TYPE && (s->flags & COVREX_SCOPE_PROJECTION)) {
        // The collected covergroups are replayed before the class's own end record goes out, so
        // the client receives them while the class is still open.
        covrexScope* holder = depthContainer(st);
        replayHolders(st, holder);
        covrex_RemoveScope(st->side, holder);
        int answer = toClient(st, record);
        // The holder has just been removed, so the class position is set to the container of the
        // enclosing depth.
        if (st->depth > 0) {
            --st->depth;
            st->classContainer = depthContainer(st);
        }
        // Once the outermost flagged class has ended the layer takes itself out. This deletes st,
        // which is why the client's answer was saved beforehand and nothing below touches the
        // state.
        if (st->depth == 0) {
            covrexi_projection_finish(st);
        }
        return answer;
    }
    // These four types are the ones scopeStart pushes. Other end records go to the client
    // unchanged.
    const bool kept = !st->openTypes.empty() && (type == COVREX_COVERGROUP || type == COVREX_COVERINSTANCE ||
                                                 type == COVREX_COVERPOINT || type == COVREX_CROSS);
    if (!kept)
        return toClient(st, record);
    // Popped first so that underCovergroup below sees the parent, as it did when the scope
    // started.
    st->openTypes.pop_back();
    st->openNames.pop_back();
    if (type == COVREX_COVERGROUP) {
        // The position steps out of the copy before the copy is replayed and removed, so that it
        // does not refer to a removed scope.
        covrexScope* copy = st->topContainer;
        up(st->topContainer);
        if (hasInstance(st->side, copy) && !st->stopped)
            replay(st, copy);
        // Handed on or empty: the copy is done with.
        if (copy && copy->type == COVREX_COVERGROUP)
            covrex_RemoveScope(st->side, copy);
        // Steps from the last covergroup projected into, or from the type copy, back to the
        // container that holds them.
        up(st->classContainer);
        // Outside classes nothing else ends the covergroups its instances were projected
        // into: they are handed on here.
        if (st->depth == 0)
            replayHolders(st, st->classContainer);
    } else if (type == COVREX_COVERPOINT || type == COVREX_CROSS) {
        // Mirrors the choice made in scopeStart: type-level scopes were entered on both sides,
        // those in an instance on one.
        if (underCovergroup(st)) {
            up(st->classContainer);
            up(st->topContainer);
        } else if (st->inClass) {
            up(st->classContainer);
        } else {
            up(st->topContainer);
        }
    } else {
        if (st->inClass)
            up(st->classContainer);
        else
            up(st->topContainer);
    }
    // Passes on a stop that the client gave during a replay, which the reader would otherwise not
    // see.
    return st->stopped ? COVREX_SCAN_STOP : COVREX_SCAN_CONTINUE;
}

int coverItem(CovrexProjectionState* st, covrexCBDataT* record)
{
    auto* s = static_cast<covrexScope*>(record->obj);
    // A bin is collected only if its scope has the type of the innermost scope the layer has open.
    const bool kept = s && !st->openTypes.empty() && s->type == st->openTypes.back();
    if (!kept)
        return toClient(st, record);
    // Bins of the covergroup type itself are made again from the instances.
    if (st->openTypes.size() >= 2 && st->openTypes[st->openTypes.size() - 2] == COVREX_COVERGROUP)
        return COVREX_SCAN_CONTINUE;
    // Reached for bins inside an instance. With covergroup, instance and coverpoint open, the
    // second-last entry is the instance; with just covergroup and coverpoint open it is the
    // covergroup, and the bin was dropped above.
    const uint64_t itemType = covrex_GetCoverType(st->reading, s, record->coverindex);
    if (!(itemType & kKeptBins))
        return toClient(st, record);
    char* name = nullptr;
    covrexCoverDataT data{};
    covrexSourceInfoT src{};
    if (covrex_GetCoverData(st->reading, s, record->coverindex, &name, &data, &src) != 0)
        return COVREX_SCAN_CONTINUE;
    covrexScope* target = st->inClass ? st->classContainer : st->topContainer;
    // Line and token are kept, while the file part is set to {-1, 0} instead of being carried over
    // from the read database.
    covrexSourceInfoT none{{-1, 0}, src.line, src.token};
    // A negative index means no bin was made, and then there is nothing to attach the attributes
    // to.
    int index = covrex_CreateNextCover(st->side, target, name, &data, &none);
    if (index >= 0)
        copyAttrs(st->side, target, index, st->reading, s, record->coverindex);
    return COVREX_SCAN_CONTINUE;
}

}  // namespace

// Copies the record's scope from the database being read, under its own name. The last argument
// has no effect on the result; callers pass 1 for the class side and 0 for the top side.
covrexScope* covrexi_projection_copy_scope(CovrexProjectionState* st, covrexScope* parent,
                                           covrexCBDataT* record, int)
{
    auto* s = static_cast<covrexScope*>(record->obj);
    if (!st || !s || !parent)
        return nullptr;
    return copyNamed(st, parent, s, s->name);
}

namespace {

/// Copies scope s of database from (the one being read, or the side database itself)
/// under parent in the side database, named name, with its attributes.
covrexScope* copyFrom(CovrexProjectionState* st, covrexT from, covrexScope* parent, covrexScope* s,
                      const char* name)
{
    covrexFullScope* f = covrexi_full(s);
    const int weight = f ? f->weight : 1;
    const int language = f ? f->language : -1;
    covrexSourceInfoT src{{-1, 0}, f ? covrexi_scope_line(f) : 0, f ? f->token : -1};
    covrexScope* copy = nullptr;
    if (s->type == COVREX_CROSS) {
        auto* x = static_cast<covrexCrossScope*>(s);
        std::vector<covrexScope*> points;
        for (int i = 0; i < x->crossedCount; ++i) {
            // The cross must refer to coverpoints of the side database, so they are looked up by
            // name under the new parent. If one is missing, no cross is made and the result is
            // NULL.
            covrexScope* p = covrexi_lookup_child(st->side, parent, x->crossedNames[i], COVREX_COVERPOINT);
            if (!p)
                return nullptr;
            points.push_back(p);
        }
        // covrex_CreateCross takes no flags, so they are added to the finished scope, whereas
        // covrex_CreateScope below receives them directly.
        copy = covrex_CreateCross(st->side, parent, name, &src, weight, language,
                                  static_cast<int>(points.size()), points.data());
        if (copy)
            copy->flags |= s->flags & ~(COVREX_SCOPE_WRITTEN | 0x40000000u);
    } else {
        copy = covrex_CreateScope(st->side, parent, name, &src, weight, language, s->type,
                                  s->flags & ~(COVREX_SCOPE_WRITTEN | 0x40000000u));
    }
    if (copy)
        copyAttrs(st->side, copy, -1, from, s, -1);
    return copy;
}

}  // namespace

// Puts the layer between a reader and its client by replacing the callback and user data in the
// reader's own slots. The return value tells the caller whether it worked; setting the flag byte
// is left to the caller.
covrexScope* covrexi_projection_install(covrexCBFuncT* readerCb, void** readerData, uint8_t* flagByte)
{
    if (!readerCb || !readerData || !flagByte)
        return nullptr;
    auto* st = new CovrexProjectionState();
    // Making the side database makes it current; the database being read stays current.
    covrexT current = covrexi_current_db();
    st->side = covrex_OpenV(nullptr, COVREX_API_VERSION);
    if (current)
        covrexi_set_current_db(current);
    // Up to here the reader's slots are untouched, so on failure the client simply keeps receiving
    // records directly.
    if (!st->side) {
        delete st;
        return nullptr;
    }
    // The client's callback and data are saved along with the addresses of the slots, so that
    // covrexi_projection_finish can restore them. The slots must therefore outlive the state.
    st->clientCb = *readerCb;
    st->clientData = *readerData;
    st->readerCb = readerCb;
    st->readerData = readerData;
    st->flagByte = flagByte;
    *readerCb = covrexi_projection_callback;
    *readerData = st;
    st->classContainer = depthContainer(st);
    st->topContainer = container(st->side, kTopName);
    return st->topContainer;
}

int covrexi_projection_callback(void* state, covrexCBDataT* record)
{
    auto* st = static_cast<CovrexProjectionState*>(state);
    if (!st || !record)
        return COVREX_SCAN_CONTINUE;
    st->reading = record->db;
    // A covergroup without the projection flag is never projected (as in memory): it and
    // everything in it reach the client as read.
    if (record->reason == COVREX_REASON_SCOPE || record->reason == COVREX_REASON_CVBIN ||
        record->reason == COVREX_REASON_ENDSCOPE) {
        // For an unflagged covergroup with one coverpoint, passDepth goes 1, 2, 1, 0. The closing
        // record that brings it to 0 still goes to the client, because s is cleared only if the
        // depth was 0 beforehand.
        auto* s = static_cast<covrexScope*>(record->obj);
        if (st->passDepth == 0 && record->reason == COVREX_REASON_SCOPE && s &&
            s->type == COVREX_COVERGROUP && !(s->flags & COVREX_SCOPE_PROJECTION))
            st->passDepth = 1;
        else if (st->passDepth > 0 && record->reason == COVREX_REASON_SCOPE)
            ++st->passDepth;
        else if (st->passDepth > 0 && record->reason == COVREX_REASON_ENDSCOPE)
            --st->passDepth;
        else if (st->passDepth == 0)
            s = nullptr;
        if (s)
            return toClient(st, record);
    }
    int answer = COVREX_SCAN_CONTINUE;
    switch (record->reason) {
    case COVREX_REASON_SCOPE: answer = record->obj ? scopeStart(st, record) : toClient(st, record); break;
    case COVREX_REASON_CVBIN: answer = coverItem(st, record); break;
    // scopeEnd may have deleted st by the time it returns, so from here on just the answer is
    // used.
    case COVREX_REASON_ENDSCOPE: answer = scopeEnd(st, record); break;
    default:
        // Design units, test records and the rest are not handed on while projecting.
        return COVREX_SCAN_CONTINUE;
    }
    return answer;
}

// Callback for the walk over a side database covergroup. It passes each record on under the handle
// of the database being read, so the client does not deal with a second database.
int covrexi_projection_replay(void* state, covrexCBDataT* record)
{
    auto* st = static_cast<CovrexProjectionState*>(state);
    // After a stop, further replayed records are refused without asking the client again.
    if (st->stopped)
        return COVREX_SCAN_STOP;
    covrexT db = st->reading;
    covrexCBDataT out{record->reason, db, record->obj, record->coverindex};
    int answer = COVREX_SCAN_CONTINUE;
    switch (record->reason) {
    case COVREX_REASON_SCOPE:
        // Set before the client is called, so that the read handle's current scope is the replayed
        // one during the call.
        db->currentScope = static_cast<covrexScope*>(record->obj);
        answer = toClient(st, &out);
        break;
    case COVREX_REASON_CVBIN: {
        auto* s = static_cast<covrexScope*>(record->obj);
        covrexItemTemplate item{};
        char* name = nullptr;
        if (covrex_GetCoverData(st->side, s, record->coverindex, &name, &item.data, &item.src) != 0)
            return COVREX_SCAN_CONTINUE;
        item.name = name;
        // The bin is read through the streaming calls of the database being read.
        covrexCurrentItem slot{item.data.type, &item, record->coverindex, s};
        // The slot and the item live on this stack frame, so the handle may point at them only
        // during the client call. The previous item is restored straight afterwards.
        covrexCurrentItem* saved = db->currentItem;
        db->currentItem = &slot;
        answer = toClient(st, &out);
        db->currentItem = saved;
        break;
    }
    case COVREX_REASON_ENDSCOPE: {
        answer = toClient(st, &out);
        auto* s = static_cast<covrexScope*>(record->obj);
        // Moves to the parent after the client has seen the end record, so the ending scope is
        // still current during the call.
        db->currentScope = s ? s->parent : nullptr;
        break;
    }
    default: return COVREX_SCAN_CONTINUE;
    }
    if (answer == COVREX_SCAN_STOP) {
        st->stopped = 1;
        return COVREX_SCAN_STOP;
    }
    return answer;
}

void covrexi_projection_release(CovrexProjectionState* st)
{
    if (!st)
        return;
    if (st->side) {
        // Closing the side database must not change which database is current, so the current one
        // is noted and set again, unless it was the side database itself.
        covrexT current = covrexi_current_db();
        covrex_Close(st->side);
        if (current && current != st->side)
            covrexi_set_current_db(current);
    }
    delete st;
}

// Undoes the installation and deletes the state; st must not be used afterwards.
void covrexi_projection_finish(CovrexProjectionState* st)
{
    if (!st)
        return;
    // Each slot is restored only if it still holds what the layer put there, so a callback or user
    // data set in the meantime is kept.
    if (st->readerCb && *st->readerCb == covrexi_projection_callback)
        *st->readerCb = st->clientCb;
    if (st->readerData && *st->readerData == st)
        *st->readerData = st->clientData;
    if (st->flagByte)
        *st->flagByte = 0;
    // Comes last because the saved client values and slot addresses above are read from st.
    covrexi_projection_release(st);
}

// Installs the layer when a streaming read reaches a covergroup with the projection flag and
// covrexi_apply_projections has set the handle's flag. A nonzero flag byte means the layer is
// already in place, which prevents installing it on top of itself.
void covrexi_projection_reader_check(covrexT db, int reason, covrexObjT obj, covrexCBFuncT* cb, void** ud,
                                     uint8_t* flagByte)
{
    if (reason != COVREX_REASON_SCOPE || !db || !db->projections || !flagByte || *flagByte || !cb || !*cb ||
        !obj)
        return;
    // In-memory databases are left out here because covrexi_apply_projections moves their
    // instances directly.
    if (db->mode != COVREX_MODE_READ_STREAM && db->mode != COVREX_MODE_READ_STREAM_ALT)
        return;
    auto* s = static_cast<covrexScope*>(obj);
    if (s->type != COVREX_COVERGROUP || !(s->flags & COVREX_SCOPE_PROJECTION))
        return;
    if (covrexi_projection_install(cb, ud, flagByte))
        *flagByte = 1;
}

// Removes the layer if it is still installed when the read ends, as when no flagged class ended to
// do so. After an earlier finish the slot holds the client's callback again, so the state is not
// released twice.
void covrexi_projection_reader_end(covrexCBFuncT* cb, void** ud)
{
    if (cb && ud && *cb == covrexi_projection_callback)
        covrexi_projection_finish(static_cast<CovrexProjectionState*>(*ud));
}
