// Laying out random state machines, against the graph tool (dot -Tsvg) on the same
// description files: 20 to 5,000 states, two transitions per state, 30% of them to a
// random state and the rest to the next states. Each run is a child process of its own
// (wall time, user + system time, peak memory) and both programs are timed alternately,
// run by run; a run that passes the time cap is stopped and reported as such. Besides
// the time, each drawing's wire crossings are counted the same way for both: the drawn
// connections as polylines (curves sampled), every crossing of two connections outside
// the states' boxes.
//
//   bench_fsm_layout [--runs N] [--cap SECONDS] [--sizes 20,200,...] [--cpus LIST]
//                    [--pagestates N]
//
// --cpus pins both programs to the given processors (taskset); the line "cores" says
// how many each run could use. Every page of a split machine is laid out; "levels" is
// the deepest page's count of levels and "comps" the largest page's states and page
// connectors. --pagestates sets the page limit ("dbg -pagestates"; 0 lays the machine
// out on one page).
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_pageview.h"

namespace {

struct Pt {
    double x, y;
};
struct Box {
    double x0, y0, x1, y1;
};
// A drawing reduced to what the crossing count needs.
struct Drawing {
    std::vector<std::vector<Pt>> edges;  // one polyline per piece, tagged by edge below
    std::vector<int> edgeOf;
    std::vector<Box> nodes;
};

// The random machine of n states as a description file both programs read.
std::string write_machine(const std::string& dir, int n)
{
    const std::string path = dir + "/m" + std::to_string(n) + ".gv";
    std::ofstream out(path);
    uint32_t seed = 1000u + static_cast<uint32_t>(n);
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    };
    out << "digraph m {\n  s0 [mark=start]\n";
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) {
            const int t =
                next() % 10 < 3 ? static_cast<int>(next() % static_cast<uint32_t>(n)) : (i + 1 + k) % n;
            out << "  s" << i << " -> s" << t << "\n";
        }
    out << "}\n";
    return path;
}

bool cross(Pt a, Pt b, Pt c, Pt d, Pt* at)
{
    const double r = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
    if (std::fabs(r) < 1e-12)
        return false;
    const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / r;
    const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / r;
    if (t <= 0 || t >= 1 || u <= 0 || u >= 1)
        return false;
    *at = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    return true;
}

// Crossings of pieces of different connections, outside every state's box (grown by a
// tenth), found through a grid of cells.
long count_crossings(const Drawing& d)
{
    struct Seg {
        Pt a, b;
        int edge;
    };
    std::vector<Seg> segs;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, len = 0;
    for (size_t p = 0; p < d.edges.size(); ++p)
        for (size_t i = 0; i + 1 < d.edges[p].size(); ++i) {
            const Seg s{d.edges[p][i], d.edges[p][i + 1], d.edgeOf[p]};
            segs.push_back(s);
            x0 = std::min({x0, s.a.x, s.b.x});
            y0 = std::min({y0, s.a.y, s.b.y});
            x1 = std::max({x1, s.a.x, s.b.x});
            y1 = std::max({y1, s.a.y, s.b.y});
            len += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
        }
    if (segs.empty())
        return 0;
    const double cell = std::max(1.0, 4 * len / static_cast<double>(segs.size()));
    const long nx = static_cast<long>((x1 - x0) / cell) + 1, ny = static_cast<long>((y1 - y0) / cell) + 1;
    std::map<long, std::vector<int>> grid;
    for (size_t i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        const long cx0 = static_cast<long>((std::min(s.a.x, s.b.x) - x0) / cell),
                   cx1 = static_cast<long>((std::max(s.a.x, s.b.x) - x0) / cell);
        const long cy0 = static_cast<long>((std::min(s.a.y, s.b.y) - y0) / cell),
                   cy1 = static_cast<long>((std::max(s.a.y, s.b.y) - y0) / cell);
        for (long cx = cx0; cx <= cx1; ++cx)
            for (long cy = cy0; cy <= cy1; ++cy)
                grid[cy * nx + cx].push_back(static_cast<int>(i));
    }
    (void)ny;
    auto in_node = [&](Pt p) {
        for (const Box& b : d.nodes) {
            const double gx = (b.x1 - b.x0) / 10, gy = (b.y1 - b.y0) / 10;
            if (p.x >= b.x0 - gx && p.x <= b.x1 + gx && p.y >= b.y0 - gy && p.y <= b.y1 + gy)
                return true;
        }
        return false;
    };
    // A crossing found in two cells counts once: it is kept in the cell holding it.
    long count = 0;
    for (const auto& [key, list] : grid)
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j) {
                const Seg& s = segs[static_cast<size_t>(list[i])];
                const Seg& t = segs[static_cast<size_t>(list[j])];
                Pt at{};
                if (s.edge == t.edge || !cross(s.a, s.b, t.a, t.b, &at))
                    continue;
                const long k =
                    static_cast<long>((at.y - y0) / cell) * nx + static_cast<long>((at.x - x0) / cell);
                if (k == key && !in_node(at))
                    ++count;
            }
    return count;
}

// Our drawing of every page: the wires without their arrow heads, the states' boxes.
// Pages lie apart, so pieces of different pages get different edge numbers and the
// pages are shifted apart.
Drawing our_drawing(Module* m)
{
    Drawing d;
    int edge = 0;
    double shift = 0;
    for (int pg = 1; pg <= ModulePageCount(m); ++pg) {
        const Page* p = ModulePage(m, pg)->page;
        for (int i = 0; i < ListCount(p->compList); ++i) {
            const Comp* c = ListComp(p->compList, i);
            d.nodes.push_back({c->x + c->bbox.left + shift, static_cast<double>(c->y + c->bbox.top),
                               c->x + c->bbox.right + shift, static_cast<double>(c->y + c->bbox.bottom)});
        }
        for (int i = 0; i < ListCount(p->netList); ++i, ++edge) {
            const Net* n = ListNet(p->netList, i);
            if (n->wires == nullptr)
                continue;
            std::vector<Pt> cur;
            auto flush = [&]() {
                if (cur.size() >= 2) {
                    d.edges.push_back(cur);
                    d.edgeOf.push_back(edge);
                }
                cur.clear();
            };
            for (int k = 0; k < n->wires->count; ++k) {
                const WirePoint& q = n->wires->points[k];
                if ((q.flags & 0x40) != 0)
                    continue;
                if (q.type == wp_BegWire)
                    flush();
                cur.push_back({q.x + shift, static_cast<double>(q.y)});
                if (q.type == wp_EndWire)
                    flush();
            }
            flush();
        }
        shift += p->width + 1000.0;
    }
    return d;
}

// The graph tool's drawing from its SVG: edge paths (cubic pieces sampled) and node
// ellipses or polygons.
Drawing dot_drawing(const std::string& svg)
{
    Drawing d;
    std::ifstream in(svg);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int edge = 0;
    size_t at = 0;
    while ((at = text.find("<g id=\"", at)) != std::string::npos) {
        const size_t end = text.find("</g>", at);
        if (end == std::string::npos)
            break;
        const std::string g = text.substr(at, end - at);
        at = end;
        if (g.find("class=\"node\"") != std::string::npos) {
            double cx, cy, rx, ry;
            const size_t e = g.find("<ellipse");
            if (e != std::string::npos &&
                std::sscanf(g.c_str() + g.find("cx=", e), "cx=\"%lf\" cy=\"%lf\" rx=\"%lf\" ry=\"%lf\"", &cx,
                            &cy, &rx, &ry) == 4)
                d.nodes.push_back({cx - rx, cy - ry, cx + rx, cy + ry});
        } else if (g.find("class=\"edge\"") != std::string::npos) {
            const size_t p = g.find(" d=\"");
            if (p == std::string::npos)
                continue;
            std::string path = g.substr(p + 4, g.find('"', p + 4) - p - 4);
            std::replace(path.begin(), path.end(), ',', ' ');
            std::replace(path.begin(), path.end(), 'M', ' ');
            std::replace(path.begin(), path.end(), 'C', ' ');
            std::istringstream ps(path);
            std::vector<Pt> ctl;
            double x, y;
            while (ps >> x >> y)
                ctl.push_back({x, y});
            std::vector<Pt> line;
            if (!ctl.empty())
                line.push_back(ctl[0]);
            for (size_t i = 0; i + 3 < ctl.size(); i += 3)
                for (int s = 1; s <= 8; ++s) {
                    const double t = s / 8.0, u = 1 - t;
                    line.push_back({u * u * u * ctl[i].x + 3 * u * u * t * ctl[i + 1].x +
                                        3 * u * t * t * ctl[i + 2].x + t * t * t * ctl[i + 3].x,
                                    u * u * u * ctl[i].y + 3 * u * u * t * ctl[i + 1].y +
                                        3 * u * t * t * ctl[i + 2].y + t * t * t * ctl[i + 3].y});
                }
            if (line.size() >= 2) {
                d.edges.push_back(line);
                d.edgeOf.push_back(edge);
            }
            ++edge;
        }
    }
    return d;
}

struct Run {
    bool ok = false, capped = false;
    double wall = 0, cpu = 0;
    long rssKiB = 0;
    std::string note;  // what the child reported
};

// Runs work() in a child with a time cap; work writes its note to the fd it gets.
template <class F>
Run in_child(double cap, F work)
{
    Run r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    std::fflush(nullptr);  // the child must not print what the parent buffered
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        close(fds[0]);
        _exit(work(fds[1]) ? 0 : 1);
    }
    close(fds[1]);
    int status = 0;
    struct rusage ru {};
    for (;;) {
        const pid_t w = wait4(pid, &status, WNOHANG, &ru);
        if (w == pid)
            break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > cap && !r.capped) {
            r.capped = true;
            kill(pid, SIGKILL);
        }
        usleep(2000);
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.rssKiB = ru.ru_maxrss;
    char buf[256];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0)
        r.note.append(buf, static_cast<size_t>(k));
    close(fds[0]);
    r.ok = !r.capped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool g_timelimit = false;
int g_pagestates = -1;  // the default limit

bool ours(const std::string& gv, int fd)
{
    HostCallbacks host{};
    host.messageOutput = [](void*, const char*, const char* text) {
        if (text != nullptr && std::strstr(text, "Timelimit") != nullptr)
            g_timelimit = true;
    };
    FsmHandle* h = FsmHandleNew(nullptr, &host, nullptr);
    const std::string read = "readfile " + gv;
    std::vector<std::string> steps = {"fsm new m", "property directed 1"};
    if (g_pagestates == 0)
        steps.push_back("dbg -nosplit");
    else if (g_pagestates > 0)
        steps.push_back("dbg -pagestates " + std::to_string(g_pagestates));
    steps.push_back(read);
    steps.push_back("show");
    for (const std::string& c : steps)
        if (!FsmHandleRunText(h, c.c_str())) {
            dprintf(fd, "error %s: %s", c.c_str(), FsmHandleResult(h));
            return false;
        }
    Module* m = FsmCoreCurrent(h->core);
    // "show" lays out the page it shows; the others are laid out one by one as a user
    // paging through them would, so that the whole machine is drawn.
    for (int pg = 2; pg <= ModulePageCount(m); ++pg) {
        const std::string show = "show " + std::to_string(pg);
        if (!FsmHandleRunText(h, show.c_str())) {
            dprintf(fd, "error %s: %s", show.c_str(), FsmHandleResult(h));
            return false;
        }
    }
    int levels = 0, comps = 0;
    for (int pg = 1; pg <= ModulePageCount(m); ++pg) {
        const Page* p = ModulePage(m, pg)->page;
        levels = std::max(levels, static_cast<int>(p->levelCount));
        comps = std::max(comps, ListCount(p->compList));
    }
    dprintf(fd, "%ld %d %d %d %d", count_crossings(our_drawing(m)), ModulePageCount(m), g_timelimit ? 1 : 0,
            levels, comps);
    std::fflush(nullptr);
    _exit(0);  // the widget's teardown is not what is measured
}

std::vector<int> parse_list(const char* s)
{
    std::vector<int> out;
    for (const char* p = s; *p != 0;) {
        out.push_back(std::atoi(p));
        const char* c = std::strchr(p, ',');
        if (c == nullptr)
            break;
        p = c + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    double cap = 120;
    std::vector<int> sizes = {20, 200, 1000, 2000, 5000};
    std::string cpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cap" && i + 1 < argc)
            cap = std::atof(argv[++i]);
        else if (a == "--sizes" && i + 1 < argc)
            sizes = parse_list(argv[++i]);
        else if (a == "--cpus" && i + 1 < argc)
            cpus = argv[++i];
        else if (a == "--pagestates" && i + 1 < argc)
            g_pagestates = std::max(0, std::atoi(argv[++i]));
        else if (a == "-h" || a == "--help") {
            std::printf(
                "usage: %s [--runs N] [--cap SECONDS] [--sizes 20,200,...] [--cpus LIST] "
                "[--pagestates N]\n",
                argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "%s: unknown argument '%s' (try --help)\n", argv[0], argv[i]);
            return 2;
        }
    }
    if (!cpus.empty()) {
        // Pin this program, and so every child, to the given processors.
        const std::string self = "taskset -pc " + cpus + " " + std::to_string(getpid()) + " >/dev/null";
        if (std::system(self.c_str()) != 0) {
            std::fprintf(stderr, "%s: taskset failed for '%s'\n", argv[0], cpus.c_str());
            return 2;
        }
    }
    const bool haveDot = std::system("dot -V >/dev/null 2>&1") == 0;
    char templ[] = "/tmp/fsm_layout_bench_XXXXXX";
    const char* dirp = mkdtemp(templ);
    if (dirp == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirp;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf(
        "fsm layout vs dot -Tsvg: %s, cores %d, load %.1f %.1f %.1f, %d run(s), cap %.0f s, page "
        "limit %s\n",
        date, CPU_COUNT(&set), load[0], load[1], load[2], runs, cap,
        g_pagestates < 0    ? "default"
        : g_pagestates == 0 ? "none"
                            : std::to_string(g_pagestates).c_str());
    std::printf("%6s  %-6s %9s %9s %9s %10s %6s %6s %6s %s\n", "states", "tool", "wall s", "cpu s", "RSS MiB",
                "crossings", "pages", "levels", "comps", "note");
    for (int n : sizes) {
        const std::string gv = write_machine(dir, n);
        const std::string svg = dir + "/m" + std::to_string(n) + ".svg";
        for (int r = 0; r < runs; ++r) {
            const Run o = in_child(cap, [&](int fd) { return ours(gv, fd); });
            long oc = -1;
            int pages = 0, tl = 0, levels = 0, comps = 0;
            std::sscanf(o.note.c_str(), "%ld %d %d %d %d", &oc, &pages, &tl, &levels, &comps);
            std::printf("%6d  %-6s %9.2f %9.2f %9.1f %10s %6d %6d %6d %s\n", n, "ours", o.wall, o.cpu,
                        o.rssKiB / 1024.0, o.ok ? std::to_string(oc).c_str() : "-", pages, levels, comps,
                        o.capped  ? "stopped at the cap"
                        : !o.ok   ? o.note.c_str()
                        : tl != 0 ? "time limit reached"
                                  : "");
            if (!haveDot)
                continue;
            std::remove(svg.c_str());
            const Run d = in_child(cap, [&](int) {
                execlp("dot", "dot", "-Tsvg", gv.c_str(), "-o", svg.c_str(), static_cast<char*>(nullptr));
                return false;
            });
            const long dc = d.ok ? count_crossings(dot_drawing(svg)) : -1;
            std::printf("%6d  %-6s %9.2f %9.2f %9.1f %10s %6s %6s %6s %s\n", n, "dot", d.wall, d.cpu,
                        d.rssKiB / 1024.0, d.ok ? std::to_string(dc).c_str() : "-", "", "", "",
                        d.capped ? "stopped at the cap"
                        : !d.ok  ? "failed"
                                 : "");
            std::fflush(stdout);
        }
    }
    if (!haveDot)
        std::printf("dot not installed (Debian graphviz): no peer figures\n");
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
