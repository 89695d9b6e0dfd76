// The check of standard output at the end of a program's run.
#include "utility/stdout_end.h"

#include <cerrno>
#include <cstdio>

#include "base/transcript.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"

int utilEndStandardOutput(int status, int failStatus)
{
    errno = 0;
    // The error indicator also catches a write that failed at an earlier flush (text
    // that is flushed as it is written, as transcript text is); its reason is gone by
    // then, and the message goes without one.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    // Where messages are part of the output, this one would be lost with it.
    if (msgGetTranscriptStream() == stdout || !msgGetTranscriptChosen())
        msgSetTranscriptStream(stderr);
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    msgReport20(origin, MSG_F_ERRNO, "write", "<stdout>");
    // Reported once: a later check of the same run stays quiet.
    std::clearerr(stdout);
    return status != 0 ? status : failStatus;
}
