// txnrec: records transactions into a ZVX file from commands on standard input, one a
// line, printing one result line each (tests only, not installed; the read side's tests
// use it to write fixtures).
//
//   txnrec FILE          makes FILE (resolution 9, flags 1) with a top module "top" and a
//                        transaction database, then reads:
//   time T                          zvxTimeAdvance; "ok"
//   stream NAME KINDTEXT CONC       a stream under top (interest 0): "PATH KIND" or "NULL"
//   begin PATH TYPE T PARENT        the handle zvxWrtTxBegin returns (PARENT 0: none)
//   whole PATH TYPE B E PARENT      the handle zvxWrtTxBeginAndEnd returns
//   end H T | free H | delete H     "ok"
//   attr H NAME int|string V        the call's result
//   rel H1 H2 NAME                  the call's result
//   nameid NAME                     the id
//   fiber H                         the name of the engine fiber of the handle, or "-"
//   fibers PATH                     the stream's fiber names in order
//   kind TEXT | relid NAME | cindle K   the kind of a name, a relation id, a CINDLE name
//   close                           closes the database and the file; "ok"
//
// PATH is a path that "stream" printed. Messages of the library go to standard error.
// Exit 0 when every command ran (a failing call is printed, not an exit), 1 on a command
// that cannot be parsed or a file that cannot be made.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hdlvalue/hdlvalue_ops.h"
#include "msg/msg_report.h"
#include "hdlvalue/svstring.h"
#include "txn/tr_engine.h"
#include "txn/tr_kinds.h"
#include "txn/zvx_write_tx.h"
#include "types/hdl_value_ops.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/writer/zvx_write.h"

namespace {

struct Recorder {
    ZvxWrtFile* fp = nullptr;
    ZvxTxApiDb* db = nullptr;
    ZvxObj* top = nullptr;
    std::map<std::string, ZvxObj*> paths;
    type_desc stringType{};
    int64_t now = 0;

    void close()
    {
        if (db)
            zvxWrtTxDatabaseClose(db);
        db = nullptr;
        if (fp)
            zvxWrtFileClose(fp, now);
        fp = nullptr;
    }
};

bool toInt(const std::string& s, long long& v)
{
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    return !s.empty() && end && !*end;
}

std::string fiberNames(TrEngObj* stream)
{
    std::string out;
    for (TrEngObj* f = trEngFirstFiber(stream); f; f = trEngNextFiber(f)) {
        if (!out.empty())
            out += ' ';
        out += trEngObjName(f);
    }
    return out.empty() ? "-" : out;
}

// One command; false when it cannot be parsed.
bool run(Recorder& r, const std::vector<std::string>& w)
{
    const std::string& c = w[0];
    long long a = 0, b = 0, d = 0, e = 0;
    auto sym = [&](const std::string& p) -> ZvxObj* {
        auto it = r.paths.find(p);
        return it == r.paths.end() ? nullptr : it->second;
    };
    if (c == "time" && w.size() == 2 && toInt(w[1], a)) {
        zvxTimeAdvance(r.fp, a, 0);
        r.now = a > r.now ? a : r.now;
        std::cout << "ok\n";
    } else if (c == "stream" && w.size() == 4 && toInt(w[3], a)) {
        ZvxObj* s = zvxWrtTxStreamCreate(r.db, r.top, w[1].c_str(), w[2].c_str(), static_cast<int>(a), 0);
        if (!s) {
            std::cout << "NULL\n";
        } else {
            const std::string path = ObjGetPath(s, 0);
            r.paths[path] = s;
            std::cout << path << ' ' << s->kind << '\n';
        }
    } else if (c == "begin" && w.size() == 5 && toInt(w[3], a) && toInt(w[4], b)) {
        std::cout << zvxWrtTxBegin(sym(w[1]), w[2].c_str(), a, static_cast<int>(b)) << '\n';
    } else if (c == "whole" && w.size() == 6 && toInt(w[3], a) && toInt(w[4], b) && toInt(w[5], d)) {
        std::cout << zvxWrtTxBeginAndEnd(sym(w[1]), w[2].c_str(), a, b, static_cast<int>(d)) << '\n';
    } else if (c == "end" && w.size() == 3 && toInt(w[1], a) && toInt(w[2], b)) {
        zvxWrtTxEnd(r.db, static_cast<int>(a), b);
        std::cout << "ok\n";
    } else if ((c == "free" || c == "delete") && w.size() == 2 && toInt(w[1], a)) {
        if (c == "free")
            zvxWrtTxFree(r.db, static_cast<int>(a));
        else
            zvxWrtTxDelete(r.db, static_cast<int>(a));
        std::cout << "ok\n";
    } else if (c == "attr" && w.size() == 5 && toInt(w[1], a) && (w[3] == "int" || w[3] == "string")) {
        if (w[3] == "int") {
            if (!toInt(w[4], e))
                return false;
            const int32_t v = static_cast<int32_t>(e);
            std::cout << zvxWrtTxAddAttribute(r.db, static_cast<int>(a), td_builtin_integer32(), &v,
                                              w[2].c_str(), 0)
                      << '\n';
        } else {
            SvString v = nullptr;
            svstring_assign(&v, w[4].c_str());
            std::cout << zvxWrtTxAddAttribute(r.db, static_cast<int>(a), &r.stringType, &v, w[2].c_str(), 0)
                      << '\n';
            svstring_release(&v);
        }
    } else if (c == "rel" && w.size() == 4 && toInt(w[1], a) && toInt(w[2], b)) {
        std::cout << zvxWrtTxRecordRelation(r.db, static_cast<int>(a), static_cast<int>(b), w[3].c_str())
                  << '\n';
    } else if (c == "nameid" && w.size() == 2) {
        std::cout << zvxWrtTxNameId(r.db, w[1].c_str()) << '\n';
    } else if (c == "fiber" && w.size() == 2 && toInt(w[1], a)) {
        TrEngObj* f = zvxWrtTxHandleFiber(r.db, static_cast<int>(a));
        std::cout << (f ? trEngObjName(f) : "-") << '\n';
    } else if (c == "fibers" && w.size() == 2) {
        TrEngObj* s = zvxWrtTxEngineStream(sym(w[1]));
        std::cout << (s ? fiberNames(s) : "-") << '\n';
    } else if (c == "kind" && w.size() == 2) {
        std::cout << trKindOfName(w[1].c_str()) << '\n';
    } else if (c == "relid" && w.size() == 2) {
        std::cout << trRelationOfName(w[1].c_str()) << '\n';
    } else if (c == "cindle" && w.size() == 2 && toInt(w[1], a)) {
        std::cout << trKindCindleName(static_cast<int32_t>(a)) << '\n';
    } else if (c == "close" && w.size() == 1) {
        r.close();
        std::cout << "ok\n";
    } else {
        return false;
    }
    return true;
}

// The writer's file layer sends its notes (5021, 5022) to standard output; here standard
// output holds the command results alone, so every report aimed at it goes to standard
// error instead.
msg_dispatch_fn g_libraryDispatch = nullptr;

int reportOnStandardError(const MsgOrigin* origin, int number, uint32_t flags, va_list args)
{
    MsgOrigin moved = *origin;
    if (msgOriginStream(&moved) == stdout)
        msgOriginInitStream(&moved, stderr);
    return g_libraryDispatch(&moved, number, flags, args);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: txnrec FILE\n");
        return 1;
    }
    hdlvalue_register_ops();
    g_libraryDispatch = msgGetDispatcher();
    msgSetDispatcher(reportOnStandardError);
    Recorder r;
    r.stringType.kind = TD_STRING;
    r.stringType.size = 4;
    r.stringType.flags = TDF_VALID;
    r.fp = zvxWrtFileCreate(argv[1], 9, 1);
    if (!r.fp) {
        std::fprintf(stderr, "txnrec: cannot create %s\n", argv[1]);
        return 1;
    }
    r.top = zvxWrtCreateRegion(zvxWrtGetRoot(r.fp), 20, "top", "work", "top", nullptr);
    r.db = zvxWrtTxDatabaseOpen(r.fp);
    if (!r.top || !r.db) {
        std::fprintf(stderr, "txnrec: cannot open the transaction database of %s\n", argv[1]);
        r.close();
        return 1;
    }
    std::string line;
    int status = 0;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string x; in >> x;)
            words.push_back(x);
        if (words.empty() || words[0][0] == '#')
            continue;
        if (!r.fp && words[0] != "kind" && words[0] != "relid" && words[0] != "cindle") {
            std::fprintf(stderr, "txnrec: the file is closed: %s\n", line.c_str());
            status = 1;
            break;
        }
        if (!run(r, words)) {
            std::fprintf(stderr, "txnrec: cannot parse: %s\n", line.c_str());
            status = 1;
            break;
        }
        std::cout.flush();
    }
    r.close();
    return status;
}
