// A generated page behind a fake window: the host callbacks move the view origin the
// way the widget does, so the view commands can be checked without a display.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_painter.h"
#include "fsm/fsm_view.h"

namespace viewtest {

namespace fs = std::filesystem;

// A window without a border: the visible area is the window at the view origin.
struct FakeWindow {
    FsmHandle* handle = nullptr;
    int width = 400, height = 300;
    int originX = 0, originY = 0;
    std::vector<std::string> calls;

    void publish() { FsmHandleSetViewport(handle, originX, originY, originX, originY, width, height); }
    static FakeWindow* of(void* w) { return static_cast<FakeWindow*>(w); }
};

inline HostCallbacks fake_host()
{
    HostCallbacks h{};
    h.centerOn = [](void* w, int x, int y) {
        FakeWindow* f = FakeWindow::of(w);
        f->calls.push_back("centerOn " + std::to_string(x) + " " + std::to_string(y));
        f->originX = x - f->width / 2;
        f->originY = y - f->height / 2;
        f->publish();
    };
    h.setScrollRegion = [](void* w, int x, int y, int width, int height) {
        FakeWindow::of(w)->calls.push_back("region " + std::to_string(x) + " " + std::to_string(y) + " " +
                                           std::to_string(width) + " " + std::to_string(height));
    };
    h.redrawAll = [](void* w) { FakeWindow::of(w)->calls.push_back("redrawAll"); };
    h.redrawAllScroll = [](void* w) { FakeWindow::of(w)->calls.push_back("redrawAllScroll"); };
    h.reserved = [](void* w) { FakeWindow::of(w)->calls.push_back("reserved"); };
    return h;
}

struct View : ::testing::Test {
    FakeWindow win;
    HostCallbacks host = fake_host();
    FsmHandle* h = nullptr;
    fs::path dir, oldCwd;

    void SetUp() override
    {
        FsmLog_reset();
        h = FsmHandleNew(&win, &host, nullptr);
        win.handle = h;
        win.publish();
        dir = fs::temp_directory_path() / ("fsmview_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        oldCwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        FsmHandleFree(h);
        FsmLog_reset();
        fs::current_path(oldCwd);
        fs::remove_all(dir);
    }
    std::string run(const std::string& text)
    {
        const bool ok = FsmHandleRunText(h, text.c_str());
        return (ok ? "ok: " : "err: ") + std::string(FsmHandleResult(h));
    }
    // Runs a command from its words (texts that are not lists reach the command as they are).
    std::string run_words(std::vector<const char*> words)
    {
        const bool ok = FsmHandleRunCommand(h, static_cast<int>(words.size()), words.data(), nullptr);
        return (ok ? "ok: " : "err: ") + std::string(FsmHandleResult(h));
    }
    Module* module() const { return FsmCoreCurrent(h->core); }
    PageView* page() const { return ModuleCurrentPage(module()); }
    Comp* state(const char* name) const
    {
        void* v = nullptr;
        return StrHashLookup(&module()->states, name, &v) ? static_cast<Comp*>(v) : nullptr;
    }
    // A chain A -> B -> C -> D, shown on one page.
    void machine()
    {
        for (const char* c : {"fsm new m", "load state A", "load state B", "load state C", "load state D",
                              "load connection A B", "load connection B C", "load connection C D", "show"})
            ASSERT_EQ(run(c), "ok: ") << c;
        ASSERT_NE(page(), nullptr);
        win.calls.clear();
    }
    // The model point under a window point.
    std::pair<int, int> model_at(int x, int y)
    {
        const std::string r = run("convertcoords " + std::to_string(x) + " " + std::to_string(y));
        int mx = 0, my = 0;
        EXPECT_EQ(std::sscanf(r.c_str(), "ok: %d %d", &mx, &my), 2) << r;
        return {mx, my};
    }
};

}  // namespace viewtest
