// The environment primitives every program uses.
#include "base/env_access.h"

#include "base/nopool.h"
#include "platform/env.h"

#include <cstring>
#include <map>
#include <string>

namespace {

constexpr size_t kInitialSize = 1024;

char* g_buffer = nullptr;
size_t g_size = kInitialSize;
putenv_hook_fn g_hook = nullptr;  // NULL: the runtime's putenv only

// The texts env_put_copy gave the environment, by variable name. Never destroyed: the
// environment refers to them until the process ends.
std::map<std::string, char*>& put_texts()
{
    static auto* texts = new std::map<std::string, char*>;
    return *texts;
}

}  // namespace

const char* env_get(const char* name)
{
    const char* value = plat_env_get(name);
    if (!value || !*value)
        return nullptr;
    const size_t need = strlen(value) + 1;
    if (!g_buffer || need > g_size) {
        // Grow to the next multiple of the current size above the length.
        size_t size = need > g_size ? (need / g_size + 1) * g_size : g_size;
        void* grown = g_buffer ? nopool_realloc(g_buffer, size) : nopool_malloc(size);
        if (!grown)
            return nullptr;
        g_buffer = static_cast<char*>(grown);
        g_size = size;
    }
    memcpy(g_buffer, value, need);
    return g_buffer;
}

void env_put(char* text)
{
    if (!text)
        return;
    plat_env_put(text);
    if (g_hook)
        g_hook(text);
}

void env_put_copy(const char* text)
{
    if (!text)
        return;
    const char* equals = strchr(text, '=');
    const std::string name = equals ? std::string(text, static_cast<size_t>(equals - text)) : text;
    char* copy = nopool_strdup(text);
    if (!copy)
        return;
    env_put(copy);
    char*& kept = put_texts()[name];
    // The environment now holds the new text (or none); the old one is referred to no more.
    nopool_free(kept);
    kept = equals ? copy : nullptr;
    if (!equals)
        nopool_free(copy);
}

void set_putenv_hook(putenv_hook_fn hook) { g_hook = hook; }

size_t env_buffer_size() { return g_size; }

void env_access_reset_for_tests()
{
    nopool_free(g_buffer);
    g_buffer = nullptr;
    g_size = kInitialSize;
    g_hook = nullptr;
}
