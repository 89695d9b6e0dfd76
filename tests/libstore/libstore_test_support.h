// Fixture of the lock and ini-edit tests: a scratch directory and the real message
// system, whose reports are recorded instead of printed.
#pragma once

#include "../base/ini_test_support.h"
#include "base/msg_counters.h"
#include "base/store_services.h"
#include "libstore/lib_lock.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_tools.h"

namespace ini_test {

// Records every report: its number (190 for free text) and its text.
inline int record_report(MsgRecord* record)
{
    captured().numbers.push_back(record->entry != nullptr ? record->entry->id : 0);
    captured().errors += dstrValue(&record->text);
    // The default handler's accounting, which this handler replaces: errors count.
    if (record->level >= 3)
        msgCountError();
    return 0;
}

class StoreScratch : public IniScratch {
protected:
    void SetUp() override
    {
        IniScratch::SetUp();
        msgSystemReset();
        msgCountersReset();
        msgSetToolType(14);
        msgInitialize();
        msgPushHandler(record_report, nullptr, nullptr);
        msgSetTranscriptStream(null_);
        msgSetTranscriptCallback(capture_transcript);
        libstore_set_lock_access(nullptr);
        libstore_install_base_services();
    }
    void TearDown() override
    {
        libstore_set_lock_access(nullptr);
        store_services_install(nullptr);
        msgSystemReset();
        IniScratch::TearDown();
    }
};

}  // namespace ini_test
