// The deferred SQL command stream: the lines a background process writes instead of
// changing a flat library's main database, and their execution, forwarding and replay
// by the process that owns it.
//
// A line is "<slot> <length> <sql> <count>" and per parameter " 0 <int>", " 1 <int64>"
// or " 2 <length> <text>", then "\n". Command files lie in a shared directory, so the
// executor runs only the store's own statements: the slot must be one that a writer
// defers, the line's SQL must be that slot's statement byte for byte (the built-in text
// is what gets prepared), and the parameters must be the statement's in number and type.
// A line that fails is never dropped silently: it and the lines after it are appended to
// "_rejected.qdx" in the library directory.
#include "libstore/flat_sql.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/aux_reservation.h"
#include "base/dstr.h"
#include "base/nopool.h"
#include "platform/file_ops.h"

namespace {

// Joins the library path and a file name as "<path>/<name>". The result is copied into a
// std::string before the dstr is freed, so callers have nothing to release.
std::string libraryFile(const dbinfo* m, const char* name)
{
    dstr d;
    dstrInit(&d);
    dstrPrintf(&d, "%s%c%s", m->lib.path, '/', name);
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

// Appends refused lines to the library's rejected-lines file: true when all are kept.
bool keepRejected(const dbinfo* m, const char* op, const std::string& source,
                  const std::vector<std::string_view>& lines)
{
    // Nothing to keep counts as kept: no file is created, and the caller may go on to delete its
    // source file.
    if (lines.empty())
        return true;
    std::string path = libraryFile(m, FLAT_REJECTED_FILE);
    FILE* f = std::fopen(path.c_str(), "ab");
    bool ok = f != nullptr;
    for (std::string_view line : lines) {
        if (!ok)
            break;
        // The views carry no newline, so it is put back here; a line counts as written only when
        // both its text and its newline were accepted.
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fputc('\n', f) != EOF;
    }
    // Buffered bytes may reach the disk only at the close, so a failing close also means the lines
    // are not kept.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (ok)
        qztlib_report(
            "%s(): DATABASE ERROR: %d line(s) of SQL command file %s not executed; kept "
            "in %s\n",
            op, static_cast<int>(lines.size()), source.c_str(), path.c_str());
    else
        qztlib_report("%s(): DATABASE ERROR: Cannot keep %d line(s) of SQL command file %s in %s\n", op,
                      static_cast<int>(lines.size()), source.c_str(), path.c_str());
    return ok;
}

// The whole content of a stream from its start.
bool readAll(FILE* f, std::string* out)
{
    out->clear();
    // The forward stream stands at its end after writing, and a stream open for both reading and
    // writing must be flushed or repositioned before it changes from writing to reading.
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells a complete
    // read from a broken one.
    return !std::ferror(f);
}

// The views point into text, which must outlive them and stay unchanged. Newlines are left out,
// blank lines are kept as empty views, and a final newline adds no further line: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string_view> splitLines(const std::string& text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.emplace_back(text.data() + start, text.size() - start);
            break;
        }
        lines.emplace_back(text.data() + start, nl - start);
        start = nl + 1;
    }
    return lines;
}

// Balances the count added when the file was opened. Taking the pointer by reference also clears
// the caller's own variable or field, so a second call does nothing.
void closeCounted(FILE*& f)
{
    if (f) {
        std::fclose(f);
        qztlibOpenFileCountAdd(-1);
    }
    f = nullptr;
}

}  // namespace

// The three arrays are read by parameter index: ints[i] for types 0 and 1, texts[i] for the
// others. With types {0, 2}, the number 7 and the text "ab c", the line ends in " 2 0 7 2 4 ab c":
// the count, then each parameter. The length in front of a text lets it contain spaces.
int flat_defer_command(dbinfo* main, const char* op, const char* message, int slot, int count,
                       const int* types, const int64_t* ints, const char* const* texts)
{
    FILE* f = dbget_SQLstream(main, -1, nullptr);
    if (!f) {
        qztlib_report("%s(): DATABASE ERROR: %s\n", op, message);
        return -1;
    }
    const char* sql = dbinfo_slot_sql(slot);
    dstr line;
    dstrInit(&line);
    dstrPrintf(&line, "%d %d %s %d", slot, static_cast<int>(std::strlen(sql)), sql, count);
    for (int i = 0; i < count; ++i) {
        if (types[i] == 0) {
            dstrAppendPrintf(&line, " %d %d", 0, static_cast<int>(ints[i]));
        } else if (types[i] == 1) {
            dstrAppendPrintf(&line, " %d %lld", 1, static_cast<long long>(ints[i]));
        } else {
            // A null text is written as length 0, so it is bound as an empty string when the line
            // is executed, not as SQL NULL.
            const char* t = texts[i] ? texts[i] : "";
            dstrAppendPrintf(&line, " %d %d %s", 2, static_cast<int>(std::strlen(t)), t);
        }
    }
    dstrAppend(&line, "\n");
    size_t n = dstrLength(&line);
    // The line is built whole and handed over in one write. Success means that stdio accepted it;
    // nothing is flushed here.
    bool ok = std::fwrite(dstrValue(&line), 1, n, f) == n;
    dstrFree(&line);
    if (!ok) {
        qztlib_report("%s(): DATABASE ERROR: %s\n", op, message);
        return -1;
    }
    return 0;
}

// Ownership of the result depends on the process. In a background process the handle belongs to
// the reservation and is handed out again on each call; in the foreground the caller owns it, must
// close it and must take it off the open file count.
FILE* dbget_SQLstream(dbinfo* main, int auxid, dstr* path)
{
    if (!main || (main->closed && !dbinfo_reopen(main)))
        return nullptr;
    dstr name;
    dstrInit(&name);
    FILE* f = nullptr;
    if (flat_background_process()) {
        if (!main->reservation || auxid != -1) {
            qztlib_report(
                "%s(): INTERNAL ERROR: Background process attempting unreserved write to "
                "path %s (auxid %d)\n",
                "dbget_SQLstream", main->lib.path, auxid);
        } else {
            // The name is built even when the file is already open, so that path is filled on
            // later calls too.
            aux_file_names(main, main->reservation->auxid, main->generation, nullptr, nullptr, nullptr,
                           &name);
            f = main->reservation->commandFile;
            if (!f) {
                flat_limit_open_files();
                f = std::fopen(dstrValue(&name), "ab");
                if (f) {
                    main->reservation->commandFile = f;
                    qztlibOpenFileCountAdd(1);
                } else {
                    qztlib_report(
                        "%s(): INTERNAL ERROR: Cannot open SQL command file \"%s\" in "
                        "append mode\n",
                        "dbget_SQLstream", dstrValue(&name));
                }
            }
        }
    } else if (auxid == -1) {
        qztlib_report("%s(): INTERNAL ERROR: No auxid specified for mainfiles update\n", "dbget_SQLstream");
    } else {
        aux_file_names(main, auxid, main->generation, nullptr, nullptr, nullptr, &name);
        flat_limit_open_files();
        f = std::fopen(dstrValue(&name), "rb");
        if (f)
            qztlibOpenFileCountAdd(1);
    }
    // path is also filled when the open failed, which lets a caller name the file; it is left
    // untouched when no name was built.
    if (path && dstrLength(&name) > 0) {
        dstrClear(path);
        dstrAppend(path, dstrValue(&name));
    }
    dstrFree(&name);
    return f;
}

// The line is parsed completely before the database is touched, so a refused line changes nothing.
// After that come prepare, bind, step and reset on the statement cached for the slot.
int dbexecute_SQLcommand(dbinfo* main, const char* line)
{
    const char* op = "dbexecute_SQLcommand";
    if (!main || !line || (main->closed && !dbinfo_reopen(main)))
        return -1;
    FlatCommand cmd{};
    size_t errorAt = 0;
    long long badType = 0;
    const size_t length = std::strlen(line);
    switch (flat_parse_command(line, length, &cmd, &errorAt, &badType)) {
    case FLATCMD_OK: break;
    case FLATCMD_FORMAT:
        qztlib_report("%s(): DATABASE ERROR: format error executing passed SQL command (%s)\n", op, line);
        return -1;
    case FLATCMD_STATEMENT:
        qztlib_report("%s(): DATABASE ERROR: not a statement of the library store, not executed (%s)\n", op,
                      line);
        return -1;
    case FLATCMD_COUNT:
    case FLATCMD_TYPE:
        qztlib_report("%s(): DATABASE ERROR: parameters do not match the statement, not executed (%s)\n", op,
                      line);
        return -1;
    case FLATCMD_PARAM_FORMAT:
        // errorAt is an offset into the line, so the message shows the text from the point where
        // parsing stopped.
        qztlib_report("%s(): DATABASE ERROR: format error (near %s) executing passed SQL command (%s)\n", op,
                      line + errorAt, line);
        return -1;
    case FLATCMD_UNKNOWN_TYPE:
        qztlib_report(
            "%s(): DATABASE ERROR: format error (unknown argument type %d) executing passed SQL "
            "command (%s)\n",
            op, static_cast<int>(badType), line);
        return -1;
    case FLATCMD_EXTRA:
    default:
        qztlib_report("%s(): DATABASE ERROR: unexpected extra characters encountered (%s)\n", op,
                      line + errorAt);
        return -1;
    }
    const char* sql = dbinfo_slot_sql(cmd.slot);
    sqlite3_stmt* s = db_prepare_cached(main->db, &main->stmt[cmd.slot], sql);
    if (!s) {
        qztlib_report("%s(): DATABASE ERROR preparing SQL \"%s\" - %s\n", op, sql, sqlite3_errmsg(main->db));
        return -1;
    }
    // SQLite numbers parameters from 1 and the parsed arrays start at 0, so ints[0] goes to
    // parameter 1.
    for (int i = 0; i < cmd.count; ++i) {
        int rc = SQLITE_OK;
        const char* kind = "bind_int";
        if (cmd.types[i] == 0) {
            rc = sqlite3_bind_int(s, i + 1, static_cast<int>(cmd.ints[i]));
        } else if (cmd.types[i] == 1) {
            kind = "bind_int64";
            rc = sqlite3_bind_int64(s, i + 1, cmd.ints[i]);
        } else {
            kind = "bind_text";
            // The length is passed explicitly, and SQLITE_TRANSIENT makes SQLite take its own copy
            // of the text, so the statement doesn't depend on the line's memory afterwards.
            rc = sqlite3_bind_text(s, i + 1, cmd.texts[i], cmd.lengths[i], SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            qztlib_report("%s(): DATABASE ERROR (%s): %s\n", op, kind, sqlite3_errmsg(main->db));
            // The statement stays in the cache, so values bound before the failure are cleared
            // rather than left for its next use.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            return -1;
        }
    }
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE)
        qztlib_report("%s(): DATABASE ERROR (step): %s\n", op, sqlite3_errmsg(main->db));
    // A stepped statement has to be reset before it can be bound again. rc was saved earlier, so
    // the reset doesn't affect the result.
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? 0 : -1;
}

// Works through the lines in order and stops at the first failure. If the third of five lines
// fails, the first two stay done, lines three to five go to the rejected file, the command file is
// deleted once they are kept, and -1 is returned. An empty file also gives -1, but is deleted.
int dbexecute_SQLstream(dbinfo* main, int auxid, int forward)
{
    const char* op = "dbexecute_SQLstream";
    dstr pathText;
    dstrInit(&pathText);
    FILE* f = dbget_SQLstream(main, auxid, &pathText);
    std::string path = dstrValue(&pathText);
    dstrFree(&pathText);
    if (!f)
        return -1;
    if (main->closed && !dbinfo_reopen(main)) {
        closeCounted(f);
        return -1;
    }
    std::string content;
    if (!readAll(f, &content)) {
        qztlib_report("%s(): DATABASE ERROR: Cannot read SQL command file %s\n", op, path.c_str());
        closeCounted(f);
        return -1;
    }
    // The writer may still be at work: a file whose last line is not complete is left
    // whole for a later run.
    if (!content.empty() && content.back() != '\n') {
        qztlib_report(
            "%s(): DATABASE ERROR: last line of SQL command file %s is incomplete; nothing "
            "executed\n",
            op, path.c_str());
        closeCounted(f);
        return -1;
    }
    if (forward && !main->forwardStream) {
        std::string target = libraryFile(main, "_lib.qdx");
        flat_limit_open_files();
        // Tested again in case flat_limit_open_files closed this record while making room for
        // another file.
        if (main->closed && !dbinfo_reopen(main)) {
            closeCounted(f);
            return -1;
        }
        // "w+b" starts an empty file that dbinfo_replay_forwarded can later read through the same
        // handle. The stream stays open on the record, so further command files forwarded before
        // the replay add to it.
        main->forwardStream = std::fopen(target.c_str(), "w+b");
        if (main->forwardStream)
            qztlibOpenFileCountAdd(1);
        else
            qztlib_report("%s(): INTERNAL ERROR: Cannot open SQL command file %s in readwrite mode\n", op,
                          target.c_str());
        nopool_free(main->forwardPath);
        main->forwardPath = nopool_strdup(target.c_str());
    }
    std::vector<std::string_view> lines = splitLines(content);
    int result = -1;
    // An index equal to the number of lines stands for no failure.
    size_t failedAt = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        // The copy supplies the terminating zero that dbexecute_SQLcommand relies on; a view into
        // content has none.
        std::string line(lines[i]);
        if (!forward) {
            result = dbexecute_SQLcommand(main, line.c_str());
        } else if (main->forwardStream) {
            // Forwarded lines are copied unchecked; parsing and the statement checks happen at the
            // replay.
            bool ok = std::fwrite(line.data(), 1, line.size(), main->forwardStream) == line.size() &&
                      std::fputc('\n', main->forwardStream) != EOF;
            result = ok ? 0 : -1;
        } else {
            result = -1;
        }
        if (result == -1) {
            failedAt = i;
            break;
        }
    }
    closeCounted(f);
    // Written lines may still sit in the buffer, so a write error can show up only at this flush.
    // An earlier failure keeps its own index, because result is then already -1.
    if (forward && main->forwardStream && std::fflush(main->forwardStream) != 0 && result == 0) {
        result = -1;
        failedAt = lines.empty() ? 0 : lines.size() - 1;
    }
    bool kept = true;
    if (failedAt < lines.size())
        kept = keepRejected(
            main, op, path,
            std::vector<std::string_view>(lines.begin() + static_cast<long>(failedAt), lines.end()));
    // Without a copy of its unexecuted lines the file stays for a later run.
    if (kept)
        plat_unlink(path.c_str());
    dbinfo_finalize(main);
    return result;
}

// Unlike dbexecute_SQLstream, the replay continues after a failing line and keeps just the lines
// that failed: if the second of three fails, the first and third are still executed.
void dbinfo_replay_forwarded(dbinfo* main)
{
    if (!main || !main->forwardStream)
        return;
    std::string content;
    bool readOk = std::fflush(main->forwardStream) == 0 && readAll(main->forwardStream, &content);
    std::string path = main->forwardPath ? main->forwardPath : "";
    std::vector<std::string_view> failed;
    if (readOk) {
        for (std::string_view line : splitLines(content)) {
            std::string text(line);
            // The stored views refer to content, which stays alive until keepRejected has written
            // them.
            if (dbexecute_SQLcommand(main, text.c_str()) != 0)
                failed.push_back(line);
        }
    } else {
        qztlib_report("%s(): DATABASE ERROR: Cannot read SQL command file %s\n", "dbinfo_replay_forwarded",
                      path.c_str());
    }
    // Closing also clears the field, so a second replay returns at once and the next forward opens
    // a new file.
    closeCounted(main->forwardStream);
    // After a failed read the list is empty and this reports success, which is why the deletion
    // below also requires readOk.
    bool kept = keepRejected(main, "dbinfo_replay_forwarded", path, failed);
    if (readOk && kept && !path.empty())
        plat_unlink(path.c_str());
    nopool_free(main->forwardPath);
    main->forwardPath = nullptr;
}
