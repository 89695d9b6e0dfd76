// Creation and lifetime of the fsm database record.
#include "fsm/fsm_module.h"

#include <cstring>

#include "fsm/fsm_list.h"

namespace {

char* copy(const char* text) {
    if (text == nullptr) text = "";
    const std::size_t n = std::strlen(text) + 1;
    auto* out = static_cast<char*>(FsmMemAlloc(n));
    std::memcpy(out, text, n);
    return out;
}

}  // namespace

Module* ModuleNew(FsmCore* core, const char* name, const char* vname, const char* title) {
    auto* m = static_cast<Module*>(FsmObjAlloc(sizeof(Module)));
    m->name = copy(name);
    m->vname = copy(vname);
    m->title = copy(title);
    m->core = core;
    return m;
}

void ModuleDestroy(Module* module) {
    if (module == nullptr) return;
    if (module->active) ModuleDeactivate(module);
    ListFree(&module->stateOrder);
    FsmMemFree(module->name);
    FsmMemFree(module->vname);
    FsmMemFree(module->title);
    FsmMemFree(module);
}

void ModuleActivate(Module* module) { module->active = true; }

void ModuleDeactivate(Module* module) { module->active = false; }
