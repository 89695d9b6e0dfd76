// Clean-up that runs on every way out of a scope: a guard for any action, a guard for
// recursion depth counters, and unique_ptr deleters for C streams and SQLite statements.
//
// Header-only: the SQLite deleter links SQLite only into code that uses it.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <utility>

/// Runs the action when the scope ends, unless dismissed first.
template <typename Action>
class ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ~ScopeGuard()
    {
        if (armed_)
            action_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    /// Keeps the action from running (the work it would undo is to stay).
    void dismiss() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

/// Counts one level of recursion for as long as it lives.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    /// The depth counted, this level included.
    int depth() const { return depth_; }

private:
    int& depth_;
};

/// Closes a stream; a null one is left alone.
struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
/// A stream closed when its owner goes (the close's status is lost: streams written to
/// must be closed explicitly and checked).
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

/// Finalises a prepared statement.
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using UniqueStmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;
