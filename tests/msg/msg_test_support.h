// Shared fixture for the message-system tests: a fresh message system under a tool
// code, a handler that records every report it receives, and catalog entries added for
// the cases the built-in list does not cover.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/msg_counters.h"
#include "base/report.h"
#include "base/transcript.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_tools.h"

namespace msgtest {

struct Seen {
    int number;        // entry id, 0 when none
    std::string text;  // the record's text
    int disposition;
    int level;
};

inline std::vector<Seen>& seen()
{
    static std::vector<Seen> list;
    return list;
}

// Records and consumes every report.
inline int recordingHandler(MsgRecord* record)
{
    seen().push_back({record->entry ? record->entry->id : 0, dstrValue(&record->text), record->disposition,
                      record->level});
    return 0;
}

// All recorded texts run together, in order.
inline std::string seenText()
{
    std::string all;
    for (const Seen& s : seen())
        all += s.text;
    return all;
}

// Adds an entry to the loaded catalog array (text, level, flags, group).
inline void addEntry(int number, int level, unsigned flags, int group, const char* src)
{
    Tcl_Interp* interp = msgCatalogGetInterp();
    Tcl_Obj* cmd = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(cmd);
    for (std::string word :
         {std::string("::qztmsgcat::mcset"), std::string("en"), std::to_string(number), std::string(src),
          std::string(""), std::string(""), std::to_string(flags), std::to_string(group), std::string("232"),
          std::to_string(level), std::to_string(level)})
        Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(word.c_str(), -1));
    std::string script = std::string("namespace eval ::qzt ") + Tcl_GetString(cmd);
    Tcl_Obj* wrapped = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(wrapped);
    for (const char* w : {"namespace", "eval", "::qzt"})
        Tcl_ListObjAppendElement(nullptr, wrapped, Tcl_NewStringObj(w, -1));
    Tcl_ListObjAppendElement(nullptr, wrapped, cmd);
    script = Tcl_GetString(wrapped);
    Tcl_DecrRefCount(wrapped);
    Tcl_DecrRefCount(cmd);
    ASSERT_EQ(Tcl_Eval(interp, script.c_str()), TCL_OK) << Tcl_GetStringResult(interp);
}

inline MsgOrigin none()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

inline std::string readAll(FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

// A fresh system under tool `pellow` (14), with the recording handler on top.
class MsgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        msgSystemReset();
        msgTranscriptReset();
        report_reset();
        seen().clear();
        msgSetToolType(14);
        msgInitialize();
        ASSERT_TRUE(msgCatalogIsLoaded());
        msgPushHandler(recordingHandler, nullptr, nullptr);
    }
    void TearDown() override
    {
        msgSystemReset();
        msgTranscriptReset();
        report_reset();
        seen().clear();
    }
};

}  // namespace msgtest
