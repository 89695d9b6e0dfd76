// The deferred text queue: transcript text held back while output is deferred.
//
// A singly linked list with a tail pointer, so appending and taking the first entry
// are constant-time. Output functions run after their entry is detached and may end
// or reopen the queue; the flush looks the queue up again after each one.
#include <memory>

#include "base/pstring.h"
#include "base/report.h"

namespace {

struct Entry {
    std::unique_ptr<Entry> next;
    pstring* bytes = nullptr;  // owned while queued
    deferred_output_fn output = nullptr;
};

struct Queue {
    int depth = 0;
    int count = 0;
    std::unique_ptr<Entry> first;
    Entry* last = nullptr;

    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    ~Queue()
    {
        // Iteratively, so a long queue does not recurse through the links.
        while (first) {
            std::unique_ptr<Entry> e = std::move(first);
            first = std::move(e->next);
            pstring_destroy(e->bytes);
        }
    }
};

std::unique_ptr<Queue> g_queue;
int g_active = 0;

std::unique_ptr<Entry> take_first(Queue& q)
{
    std::unique_ptr<Entry> e = std::move(q.first);
    q.first = std::move(e->next);
    if (!q.first)
        q.last = nullptr;
    q.count -= 1;
    return e;
}

}  // namespace

void deferred_text_begin()
{
    g_active = 1;
    if (!g_queue)
        g_queue = std::make_unique<Queue>();
    else
        g_queue->depth += 1;
}

void deferred_text_end()
{
    if (!g_queue)
        return;
    if (g_queue->depth > 0) {
        g_queue->depth -= 1;
        return;
    }
    deferred_text_flush();
    g_queue.reset();
}

void deferred_text_close()
{
    if (g_queue) {
        g_queue->depth = 0;
        deferred_text_flush();
        g_queue.reset();
    }
    g_active = 0;
}

void deferred_text_forget()
{
    g_queue.reset();
    g_active = 0;
}

void deferred_text_flush()
{
    g_active = 0;
    while (g_queue && g_queue->first) {
        std::unique_ptr<Entry> e = take_first(*g_queue);
        pstring* bytes = e->bytes;
        deferred_output_fn output = e->output;
        e.reset();
        if (bytes != nullptr) {
            if (output != nullptr) {
                const char* text = pstring_text(bytes);
                if (text != nullptr)
                    output(text);
            }
            pstring_destroy(bytes);
        }
    }
}

int deferred_text_add(const char* text, deferred_output_fn output)
{
    if (!g_queue)
        return 0;
    if (g_queue->count >= deferred_text_limit) {
        deferred_text_flush();
        g_active = 1;
        // An output function may have closed the queue while it was flushed.
        if (!g_queue)
            return 0;
    }
    pstring* bytes = nullptr;
    if (text == nullptr || pstring_new(&bytes, PSTRING_PLAIN, text) == 0)
        return 0;
    if (deferred_text_append(bytes, output) == 0) {
        pstring_destroy(bytes);
        return 0;
    }
    return 1;
}

int deferred_text_append(pstring* bytes, deferred_output_fn output)
{
    if (!g_queue)
        return 0;
    auto e = std::make_unique<Entry>();
    e->bytes = bytes;
    e->output = output;
    Entry* raw = e.get();
    if (g_queue->last != nullptr)
        g_queue->last->next = std::move(e);
    else
        g_queue->first = std::move(e);
    g_queue->last = raw;
    g_queue->count += 1;
    return 1;
}

int deferred_text_pop(pstring** bytes_out, deferred_output_fn* output_out)
{
    if (bytes_out == nullptr || output_out == nullptr)
        return 0;
    if (!g_queue || !g_queue->first) {
        *bytes_out = nullptr;
        *output_out = nullptr;
        return 0;
    }
    std::unique_ptr<Entry> e = take_first(*g_queue);
    *bytes_out = e->bytes;
    *output_out = e->output;
    return 1;
}

int deferred_text_open() { return g_queue ? 1 : 0; }

int deferred_text_active() { return g_active; }

void deferred_text_set_active(int on) { g_active = on; }

int deferred_text_count() { return g_queue ? g_queue->count : 0; }

int deferred_text_depth() { return g_queue ? g_queue->depth : -1; }

void deferred_text_reset() { deferred_text_forget(); }
