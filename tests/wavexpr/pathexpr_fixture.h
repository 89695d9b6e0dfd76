// Shared set-up of the path-expression tests: a symbol tree with a class handle, an
// access value and the class records they point to, a registry double answering the
// class-item and object lookups, and every process-wide state reset around each test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../zvx/reader/zvx_reader_fixture.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_stream.h"

/// The registry double: class items by type id, class and access objects by object id.
struct RegistryDouble {
    std::map<int32_t, ZvxObj*> classItems;
    std::map<uint64_t, ZvxObj*> classObjects;
    std::map<uint64_t, ZvxObj*> accessObjects;
    std::map<uint64_t, const type_desc*> records;
    int lookups = 0;

    static RegistryDouble*& current()
    {
        static RegistryDouble* r = nullptr;
        return r;
    }
    static void install(RegistryDouble* r)
    {
        current() = r;
        ZvxSymbolSeams* s = zvxSymbolSeams();
        s->rdbClassItemForType = [](ZvxFile*, int32_t id) -> ZvxObj* {
            auto& m = current()->classItems;
            auto it = m.find(id);
            return it == m.end() ? nullptr : it->second;
        };
        s->rdbGetClassObject = [](ZvxFile*, uint64_t id) -> ZvxObj* {
            ++current()->lookups;
            auto& m = current()->classObjects;
            auto it = m.find(id);
            return it == m.end() ? nullptr : it->second;
        };
        s->rdbFindAccessObject = [](ZvxFile*, uint64_t id) -> ZvxObj* {
            ++current()->lookups;
            auto& m = current()->accessObjects;
            auto it = m.find(id);
            return it == m.end() ? nullptr : it->second;
        };
        s->rdbFindObjectRecord = [](ZvxFile*, uint32_t lo, uint32_t hi) -> const type_desc* {
            auto& m = current()->records;
            auto it = m.find(lo | (static_cast<uint64_t>(hi) << 32));
            return it == m.end() ? nullptr : it->second;
        };
        s->rdbClassNameOf = [](ZvxFile*, uint32_t, uint32_t) -> const char* { return "C"; };
    }
};

class PathexprTree : public SymTree {
protected:
    RegistryDouble registry;
    std::deque<ZvxClassObj> decls;  // class declarations the records point to
    std::deque<std::vector<td_member>> memberTables;
    ZvxObj* top = nullptr;
    ZvxObj* classes = nullptr;

    void SetUp() override
    {
        SymTree::SetUp();
        pathexpr_trace_reset();
        zvxreaderInstall();  // as opening a file does
        RegistryDouble::install(&registry);
        top = region(root, "top", 20);
        classes = region(root, "classes", 20);
    }

    void TearDown() override
    {
        pathexpr_release_all();
        SymTree::TearDown();
        zvxiReaderHooksReset();
        pathexpr_trace_reset();
        RegistryDouble::current() = nullptr;
    }

    /// A class record with the given members (after the base's, which it repeats) and
    /// its declaration of the type id.
    type_desc* classRecord(int32_t id, const std::vector<td_member>& own, type_desc* base)
    {
        std::vector<td_member> all;
        if (base)
            for (uint32_t i = 0; i < td_member_count(base); ++i)
                all.push_back(base->u.members[i]);
        all.insert(all.end(), own.begin(), own.end());
        memberTables.push_back(all);
        decls.emplace_back();
        ZvxClassObj& decl = decls.back();
        decl.cls = ZVX_CLASS_SV_CLASS;
        decl.typeId = id;
        type_desc& rec = newType();
        rec.kind = TD_RECORD;
        rec.flags = TDF_VALID;
        rec.left.w[0] = static_cast<uint32_t>(memberTables.back().size());
        rec.u.members = memberTables.back().data();
        rec.high.p = &decl;
        rec.low.p = base;
        return &rec;
    }

    /// The class item the registry gives for the record's id.
    ZvxObj* classItem(int32_t id, type_desc* rec, const char* name)
    {
        ZvxObj* item = ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, rec, nullptr, 0, 0);
        if (item)
            ObjAppendChild(classes, item);
        registry.classItems[id] = item;
        return item;
    }

    type_desc* handleType(type_desc* rec, uint8_t sub = 0)
    {
        type_desc& t = newType();
        t.kind = TD_REF;
        t.sub_flags = sub;
        t.size = 8;
        t.flags = TDF_VALID;
        t.u.rec_td = rec;
        return &t;
    }

    type_desc* accessType(type_desc* designated, uint32_t flags = 0)
    {
        type_desc& t = newType();
        td_init_access(&t, designated);
        t.flags = flags;
        return &t;
    }

    ZvxObj* value(ZvxObj* parent, const char* name, type_desc* type, int kind)
    {
        ZvxObj* s = ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, type, nullptr, kind, 0);
        if (s) {
            s->kind = static_cast<int16_t>(kind);
            ObjAppendChild(parent, s);
        }
        return s;
    }

    static std::vector<std::string> names(ZvxObj* first)
    {
        std::vector<std::string> out;
        for (ZvxObj* c = first; c; c = c->next)
            out.push_back(c->name ? c->name : "");
        return out;
    }

    static std::string path(ZvxObj* sym) { return sym ? ObjGetPath(sym, 0) : "NULL"; }
};
