// Message capture frames on the message system's handler stack.
#include "coverage/covrex_msg_capture.h"

#include <vector>

#include "base/dstr.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

// Diverts message reports into a stack of capture frames, each paired with one handler on the
// message system's own stack. push adds both, captureHandler gives a report to the newest frame
// whose handler was accepted, and covrexi_capture_end removes both. Begin and end calls must
// therefore balance, newest first.
struct Frame {
    dstr* text;
    covrexi_capture_sink sink;
    void* context;
    int level;
    bool pushed;  ///< false when the handler stack was full (the frame then sees nothing)
};

std::vector<Frame>& frames()
{
    static std::vector<Frame> stack;
    return stack;
}

int captureHandler(MsgRecord* record)
{
    Frame* top = nullptr;
    for (auto it = frames().rbegin(); it != frames().rend() && !top; ++it)
        if (it->pushed)
            top = &*it;
    if (!record || !top)
        return msgCallNextHandler(record);
    Frame& f = *top;
    const char* text = record->text.text ? record->text.text : "";
    if (f.text)
        dstrAppendN(f.text, text, record->text.length);
    else if (f.sink)
        f.sink(f.context, text);
    // The level only rises, so it holds the highest one received.
    if (record->level > f.level)
        f.level = record->level;
    return 0;
}

void push(const Frame& frame)
{
    if (!msgIsInitialized())
        msgInitialize();
    // The push result is judged by the depth before and after; a refused handler must not be
    // popped later, as that would remove someone else's.
    int depth = msgHandlerDepth();
    msgPushHandler(captureHandler, nullptr, nullptr);
    frames().push_back(frame);
    frames().back().pushed = msgHandlerDepth() > depth;
}

}  // namespace

void covrexi_capture_begin(dstr* out) { push(Frame{out, nullptr, nullptr, 0, false}); }

void covrexi_capture_begin_sink(covrexi_capture_sink sink, void* context)
{
    push(Frame{nullptr, sink, context, 0, false});
}

void covrexi_capture_end()
{
    if (frames().empty())
        return;
    bool pushed = frames().back().pushed;
    frames().pop_back();
    if (pushed)
        msgPopHandler();
}

int covrexi_capture_level() { return frames().empty() ? 0 : frames().back().level; }

int covrexi_capture_depth() { return static_cast<int>(frames().size()); }
