// The capture and standard-error message handlers.
#include "hdlvalue/msg_handlers.h"

#include <cstdio>
#include <cstring>

#include "base/dstr.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

constexpr uint32_t kCaptureFlag = 0x2000;
constexpr uint32_t kStderrFlag = 0x800;

// The one capture target of the process; NULL while no capture is active.
dstr* g_capture = nullptr;

void nothing_on_push(msg_handler_fn, void*, msg_on_pop_fn) {}
void nothing_on_pop() {}

}  // namespace

void msgPushCaptureHandler(dstr* target)
{
    msgPushHandler(msgCaptureHandler, nothing_on_push, msgCaptureOnPop);
    g_capture = target;
}

void msgCaptureOnPop() { g_capture = nullptr; }

int msgCaptureHandler(MsgRecord* record)
{
    if (!(record->flags & kCaptureFlag) || !g_capture)
        return msgCallNextHandler(record);
    const char* t = record->text.text ? record->text.text : "";
    unsigned n = record->text.length;
    unsigned length = g_capture->length;
    unsigned m = length + n;
    if (m >= g_capture->capacity)
        dstrIncreaseSpace2x(g_capture, m);
    std::memcpy(g_capture->text + length, t, n);
    g_capture->text[m] = '\0';
    g_capture->length = m;
    return 0;
}

void msgPushStderrHandler() { msgPushHandler(msgStderrHandler, nothing_on_push, nothing_on_pop); }

int msgStderrHandler(MsgRecord* record)
{
    if (!(record->flags & kStderrFlag))
        return msgCallNextHandler(record);
    // The text is written as it is: never used as a format, nothing added.
    if (record->text.text && record->text.length)
        std::fwrite(record->text.text, 1, record->text.length, stderr);
    return 0;
}
