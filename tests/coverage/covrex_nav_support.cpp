#include "covrex_nav_support.h"

#include <algorithm>

#include "coverage/covrex_seams.h"

namespace covtest {

namespace {

struct TaggedCursor {
    std::vector<std::pair<const void*, int>> refs;
    size_t next = 0;
};

TaggedCursor& cursor()
{
    static TaggedCursor c;
    return c;
}

int emit(covrexObjT* obj, int* index)
{
    TaggedCursor& c = cursor();
    if (c.next >= c.refs.size())
        return 0;
    *obj = const_cast<void*>(c.refs[c.next].first);
    *index = c.refs[c.next].second;
    ++c.next;
    return 1;
}

}  // namespace

void installTagDouble()
{
    tagTable().clear();
    cursor() = TaggedCursor{};
    CovrexPartHooks* h = covrexi_part_hooks();
    h->obj_num_tags = [](covrexT, covrexObjT obj, int index) {
        auto it = tagTable().find({obj, index});
        return it == tagTable().end() ? 0 : static_cast<int>(it->second.size());
    };
    h->obj_ith_tag = [](covrexT, covrexObjT obj, int index, int i, const char** text) {
        auto it = tagTable().find({obj, index});
        if (it == tagTable().end() || i < 0 || i >= static_cast<int>(it->second.size()))
            return -1;
        *text = it->second[i].c_str();
        return 0;
    };
    h->begin_tagged = [](covrexT, const char* tag, covrexObjT* obj, int* index) {
        TaggedCursor& c = cursor();
        c = TaggedCursor{};
        for (auto& [key, tags] : tagTable())
            if (std::find(tags.begin(), tags.end(), tag) != tags.end())
                c.refs.push_back(key);
        return emit(obj, index);
    };
    h->next_tagged = [](covrexT, covrexObjT* obj, int* index) { return emit(obj, index); };
}

int Recorder::callback(void* userdata, covrexCBDataT* data)
{
    auto* r = static_cast<Recorder*>(userdata);
    std::string text = std::to_string(data->reason) + ":";
    auto* s = static_cast<covrexScope*>(data->obj);
    if (data->reason == COVREX_REASON_CVBIN) {
        const char* name = covrexi_cover_item_name(data->db, s, data->coverindex);
        text += std::string(s->name) + "/" + (name ? name : "?");
    } else {
        text += s && s->name ? s->name : "?";
    }
    r->seen.push_back(text);
    if (r->stopAfter >= 0 && static_cast<int>(r->seen.size()) > r->stopAfter)
        return COVREX_SCAN_STOP;
    return COVREX_SCAN_CONTINUE;
}

}  // namespace covtest
