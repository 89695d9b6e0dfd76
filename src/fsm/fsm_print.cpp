// bbox and print: where an object lies (page or window units), and putting the current
// page or every page onto a printer file, an EPS file or an SVG file.
//
// There is no system printer service on this platform. The printer target keeps its
// option checks and texts; with -prnfile the job is written as PostScript through the
// EPS device on the sheet's paper, and every other printer request fails with the
// printer message. No external program is run.
#include "fsm/fsm_print.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fsm/fsm_core.h"
#include "fsm/fsm_eps.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_svg.h"
#include "fsm/fsm_view.h"

namespace {

// Turns the arguments of the bbox and print commands into a measured box or a written file.
// FsmCmd_print takes its options off argv, gathers the choices in a PrintJob and hands it to
// printer_job, eps_job or svg_job. Those open a device, send pages through page_to_paper and
// return what closing the device reports; page_to_paper picks extent, turning and scale, then
// draws. Checks leave their refusal text in the core's result, while the device jobs write to a
// separate message buffer that their caller copies or moves there. Options must be taken before
// checkArgCount, which refuses whatever is still on argv.
struct NamedValue {
    const char* name;
    int value;
};

// The first row of each of these tables is the default, so reordering rows changes what print does
// without the option.
constexpr NamedValue job_table[] = {{"page", 0}, {"module", 1}};
constexpr NamedValue scale_table[] = {{"full", 0}, {"view", 1}};
// rotate shares its value with landscape and norotate with portrait; 0 leaves the choice to
// rotated_on.
constexpr NamedValue orientation_table[] = {
    {"auto", 0}, {"landscape", 1}, {"portrait", 2}, {"rotate", 1}, {"norotate", 2}};
constexpr NamedValue colormode_table[] = {{"mono", 'M'}, {"color", 'C'}, {"colorinv", 'I'}};

// Option value looked up in its table (first row when absent); false with the
// bad-option message listing the allowed values.
template <std::size_t N>
bool table_option(FsmCore* core, const char* option, const char* value, const NamedValue (&table)[N],
                  int* out)
{
    if (value == nullptr) {
        *out = table[0].value;
        return true;
    }
    for (const NamedValue& row : table) {
        if (std::strcmp(row.name, value) == 0) {
            *out = row.value;
            return true;
        }
    }
    // For "-job foo" the text becomes: bad option "-job foo": must be page module.
    FsmTxtBufSetElements(&core->result, "bad option \"", option, " ", value, "\": must be", nullptr);
    for (const NamedValue& row : table)
        FsmTxtBufAppend(&core->result, " ", row.name, nullptr);
    return false;
}

// Names match exactly, including case. The row is copied to out, and out is left alone when the
// name is unknown.
bool sheet_lookup(FsmCore* core, const char* name, PrintSheet* out)
{
    if (name == nullptr) {
        *out = fsm_print_sheets[0];
        return true;
    }
    for (const PrintSheet& s : fsm_print_sheets) {
        if (std::strcmp(s.name, name) == 0) {
            *out = s;
            return true;
        }
    }
    FsmTxtBufSetElements(&core->result, "bad option \"-sheetname ", name, "\": must be", nullptr);
    for (const PrintSheet& s : fsm_print_sheets)
        FsmTxtBufAppend(&core->result, " ", s.name, nullptr);
    return false;
}

// The border must be a number that leaves room on the sheet.
bool border_ok(FsmCore* core, const char* text, const PrintSheet& sheet)
{
    // Without the option the device is later given a null border.
    if (text == nullptr)
        return true;
    double b = 0;
    if (!FsmViewReal(core, text, &b))
        return false;
    // The border is taken off both sides of the shorter edge. On the 612 by 792 sheet, 305 leaves
    // 2 units and passes, while 306 leaves none and is refused.
    if (b < 0 || 2 * b >= std::min(sheet.width, sheet.height)) {
        FsmTxtBufSetElements(&core->result, "print: -borderwidth ", text, " leaves no room on the sheet",
                             nullptr);
        return false;
    }
    return true;
}

// The numbers are values from the option tables: job 0 is one page and 1 the whole module, scale 1
// is the window's view, orientation 0 is automatic, 1 turned, 2 upright.
struct PrintJob {
    Module* module;
    FsmCore* core;
    int job;
    int scale;
    int orientation;
    bool highlight;
};

// Extent and centre of what a job draws of a generated page, in model units.
struct Extent {
    int32_t dw = 0, dh = 0, cx = 0, cy = 0;
};

// With the view scale the size comes from the window and the centre from the current page,
// whatever page v is, so every page of a module job shows the same region. Without a usable view
// it falls back to the page frame less its margins.
Extent drawing_extent(const PrintJob& j, const PageView* v)
{
    const Module* m = j.module;
    const FsmHandle* handle = m->core->handle;
    Extent e;
    // The zoom test also guards the divisions below. A window 800 wide at zoom 2 shows 400 model
    // units.
    if (j.scale == 1 && ModuleCurrentPage(m) != nullptr && m->zoom > 0) {
        e.dw = static_cast<int32_t>(static_cast<float>(handle->visWidth) / m->zoom);
        e.dh = static_cast<int32_t>(static_cast<float>(handle->visHeight) / m->zoom);
        if (e.dw != 0 && e.dh != 0) {
            const PageView* cur = ModuleCurrentPage(m);
            e.cx = cur->centerX;
            e.cy = cur->centerY;
            return e;
        }
    }
    if (v->page != nullptr) {
        const BBox& f = v->page->frame;
        // The margin lies on both sides of the frame, hence twice. Margins wider than the frame
        // make the extent negative, which page_to_paper catches through its scale.
        e.dw = f.right - f.left - 2 * v->page->format.marginX;
        e.dh = f.bottom - f.top - 2 * v->page->format.marginY;
        e.cx = (f.left + f.right) / 2;
        e.cy = (f.top + f.bottom) / 2;
    }
    return e;
}

// Whether a drawing of the extent is turned on the paper.
bool rotated_on(const PrintJob& j, int32_t dw, int32_t dh, int32_t pw, int32_t ph)
{
    // An explicit orientation wins over any comparison of shapes.
    if (j.orientation != 0)
        return j.orientation == 1;
    // Turns when the drawing's longer side does not lie along a strictly longer side of the paper.
    // A 400 by 200 drawing is turned on 612 by 792, and also on square paper; a square drawing is
    // not turned.
    return (dw > dh && !(pw > ph)) || (dh > dw && !(ph > pw));
}

// Draws one page fitted into the paper area through the given device.
void page_to_paper(const PrintJob& j, DrawDevice* device, int n, int32_t px, int32_t py, int32_t pw,
                   int32_t ph)
{
    Module* m = j.module;
    PageView* v = ModulePage(m, n);
    if (v == nullptr)
        return;
    FsmHandle* handle = m->core->handle;
    const HostCallbacks* host = ModuleHost(m);
    // Both cursor callbacks are optional, so each is tested before its call.
    if (host->busyCursor != nullptr)
        host->busyCursor(handle->widget);
    // The page has to be generated before drawing_extent reads its frame.
    ModuleGeneratePage(m, n, false);
    const Extent e = drawing_extent(j, v);
    const int32_t dw = e.dw, dh = e.dh, cx = e.cx, cy = e.cy;
    const bool rotate = rotated_on(j, dw, dh, pw, ph);
    float scale = 1.0f;
    if (dw != 0 && dh != 0) {
        // After the swap pw and ph run along the drawing's own axes. A 1200 by 600 drawing on a
        // 600 by 800 area would get min(0.5, 1.33) = 0.5 upright, but turned it gets min(0.67, 1)
        // = 0.67.
        if (rotate) {
            std::swap(pw, ph);
            std::swap(px, py);
        }
        // The smaller ratio makes the drawing fit in both directions without distorting it.
        scale = std::min(static_cast<float>(pw) / static_cast<float>(dw),
                         static_cast<float>(ph) / static_cast<float>(dh));
    }
    // Written as a negation so that a NaN is caught along with zero and negative scales.
    if (!(scale > 0))
        scale = 1.0f;
    // Half the paper measured in model units, so the clip covers the whole paper area and not just
    // the extent. With pw 600 and scale 0.5 the paper spans 1200 units and hw is 600; the extra
    // unit on each side below makes up for truncation.
    const int32_t hw = static_cast<int32_t>(static_cast<float>(pw) / scale) / 2;
    const int32_t hh = static_cast<int32_t>(static_cast<float>(ph) / scale) / 2;
    const BBox clip{cx - hw - 1, cy - hh - 1, cx + hw + 1, cy + hh + 1};
    // Highlights are drawn only on request; otherwise the page's marks are set aside.
    void* marks = v->markTable;
    if (j.highlight) {
        MarkUpdateModule(v, m, false);
    } else {
        // Only the pointer is parked, the table itself stays as it is. It must be put back after
        // the drawing, so do not add a return between here and the restore.
        v->markTable = nullptr;
    }
    Painter painter{v->zoom};
    DrawContext dc{&painter, device, &handle->props, handle->filter, LayoutFeedPositions(&m->genParams)};
    DrawPageForPrint(v, dc, scale, rotate, clip, px, py, pw, ph, m->drawAttrBits);
    if (!j.highlight)
        v->markTable = marks;
    if (host->normalCursor != nullptr)
        host->normalCursor(handle->widget);
}

// A page job counts as one page even when there is no current page; have_pages catches that case.
int page_count(const PrintJob& j) { return j.job == 0 ? 1 : ModulePageCount(j.module); }

// Pages are numbered from 1, so a module job covers 1 up to page_count.
int first_page(const PrintJob& j) { return j.job == 0 ? j.module->currentPage : 1; }

// A job without a page to draw would write a file that looks complete and holds nothing.
bool have_pages(const PrintJob& j, const char* name)
{
    // The count refuses a module job on a module without pages, the lookup a page job without a
    // current page.
    if (page_count(j) >= 1 && ModulePage(j.module, first_page(j)) != nullptr)
        return true;
    FsmTxtBufSetElements(&j.core->result, name, ": no current page", nullptr);
    return false;
}

void background_words(const Module* m, uint32_t* w0, uint32_t* w1)
{
    uint32_t w[2] = {0, 0};
    static_assert(sizeof(FsmColor) == sizeof w);
    // Copies the raw bytes of the colour into two words, which the assertion above keeps equal in
    // size; memcpy avoids reading the struct through a foreign pointer type.
    std::memcpy(w, &ModuleSettings(m)->backgroundcolor, sizeof w);
    *w0 = w[0];
    *w1 = w[1];
}

// The EPS job shared by -postscript and the printer's -prnfile.
bool eps_job(const PrintJob& j, char colorMode, const char* font, const char* file, const PrintSheet& sheet,
             const char* border, FsmTxtBuf* message)
{
    // This function owns the device and has to free it on each way out.
    EpsDevice* eps = EpsDeviceNew();
    uint32_t b0 = 0, b1 = 0;
    background_words(j.module, &b0, &b1);
    if (EpsOpen(eps, message, colorMode, font, j.module->name, file, b0, b1, sheet.width, sheet.height,
                border) == 0) {
        EpsDeviceFree(eps);
        return false;
    }
    // One area serves all pages: page_to_paper swaps only its own copies of these values when it
    // turns a drawing.
    int32_t x = 0, y = 0, w = 0, h = 0;
    EpsPrintableArea(eps, &x, &y, &w, &h);
    const int first = first_page(j);
    for (int i = 0; i < page_count(j); ++i) {
        EpsSetPageLabel(eps, first + i);
        page_to_paper(j, &eps->slots, first + i, x, y, w, h);
        EpsEndPage(eps);
    }
    // The job counts as done only if closing succeeds too, so the result is not known when the
    // last page ends.
    const bool ok = EpsClose(eps, message) != 0;
    EpsDeviceFree(eps);
    return ok;
}

// An SVG page is looked at on a screen at its own size, where a large drawing shrunk to
// the sheet shows nothing legible: the page grows beyond the sheet until the state names
// are drawn at least this many units high.
constexpr float kLegibleText = 8.0f;

// Enlarges the page of an open SVG device and never shrinks it. It leaves the size alone if there
// is no page, the extent is not positive, or the names are already large enough.
void grow_to_legible(const PrintJob& j, SvgDevice* svg, int n)
{
    Module* m = j.module;
    PageView* v = ModulePage(m, n);
    if (v == nullptr)
        return;
    // As in page_to_paper, the frame is valid only after generation.
    ModuleGeneratePage(m, n, false);
    const Extent e = drawing_extent(j, v);
    if (e.dw <= 0 || e.dh <= 0)
        return;
    int32_t x = 0, y = 0, pw = 0, ph = 0;
    // The printable area is in device units, like the scale bound worked out below.
    SvgPrintableArea(svg, &x, &y, &pw, &ph);
    // Device units per model unit at which the state names reach the legible size.
    const float font = std::max<float>(1.0f, ModuleSettings(m)->statefontsize);
    // With a font size of 12 and svg->scale at 10 this gives 8 * 10 / 12 = 6.67 device units per
    // model unit. The floor of 1 on the font keeps a size of 0 from dividing by zero.
    const double least = kLegibleText * svg->scale / font;
    const bool rotate = rotated_on(j, e.dw, e.dh, pw, ph);
    // The paper's sides as the drawing sees them, swapped when it would be turned.
    const double across = rotate ? ph : pw, down = rotate ? pw : ph;
    if (std::min(across / e.dw, down / e.dh) >= least)
        return;
    // Neither side falls below the sheet's. For a 4000 by 1000 drawing on a 600 by 800 area with
    // least 0.5, across is 800 and down 600, so the page becomes 2000 by 600 and the drawing fits
    // at 0.5.
    double w = std::max(across, std::ceil(e.dw * least)), h = std::max(down, std::ceil(e.dh * least));
    // Forced landscape is still turned by page_to_paper, so the sides go back to paper order, 600
    // by 2000 in that example.
    if (j.orientation == 1)
        std::swap(w, h);
    // Keep the grown page's shape on the drawing's side so that it is not turned.
    if (j.orientation == 0) {
        // Rounding can make the sides equal, and rotated_on turns an oblong drawing on square
        // paper. A 1000 by 999 drawing at 0.5 rounds up to 500 by 500 and is widened to 501, if
        // the sheet is smaller than that.
        if (e.dw > e.dh && !(w > h))
            w = h + 1;
        if (e.dh > e.dw && !(h > w))
            h = w + 1;
    }
    // Goes from device units back to page units, then adds the margin on both sides and one spare
    // unit. With w 2000, scale 10 and margin 20 the width is 200 + 40 + 1 = 241.
    svg->pageWidth = static_cast<float>(w / svg->scale + 2.0 * svg->margin + 1.0);
    svg->pageHeight = static_cast<float>(h / svg->scale + 2.0 * svg->margin + 1.0);
}

bool svg_job(const PrintJob& j, char colorMode, const char* font, const char* file, const PrintSheet& sheet,
             const char* border, bool script, FsmTxtBuf* message)
{
    // Each return below must be preceded by SvgDeviceDrop, including the one after a failed open.
    SvgDevice* svg = SvgDeviceGet();
    uint32_t b0 = 0, b1 = 0;
    background_words(j.module, &b0, &b1);
    if (SvgOpen(svg, message, colorMode, font, j.module->name, file, b0, b1, sheet.width, sheet.height,
                border, script) == 0) {
        SvgDeviceDrop();
        return false;
    }
    const int first = first_page(j);
    // Has to run after SvgOpen and before the printable area is read, because it changes the page
    // size. It measures the first page only, which suffices as FsmCmd_print refuses SVG jobs of
    // several pages.
    grow_to_legible(j, svg, first);
    int32_t x = 0, y = 0, w = 0, h = 0;
    SvgPrintableArea(svg, &x, &y, &w, &h);
    for (int i = 0; i < page_count(j); ++i) {
        SvgSetPageLabel(svg, first + i);
        page_to_paper(j, svg->ops, first + i, x, y, w, h);
        SvgEndPage(svg);
    }
    const bool ok = SvgClose(svg, message) != 0;
    SvgDeviceDrop();
    return ok;
}

// Searches the printer's own list, which has A5 and A5L in addition, but takes its default from
// the other table; the first row of both is the same A sheet.
bool printer_sheet(FsmCore* core, const char* name, PrintSheet* out)
{
    if (name == nullptr) {
        *out = fsm_print_sheets[0];
        return true;
    }
    for (const PrintSheet& s : fsm_printer_sheets) {
        if (std::strcmp(s.name, name) == 0) {
            *out = s;
            return true;
        }
    }
    FsmTxtBufReset(&core->result);
    // The name is cut to 100 characters so that the whole text stays within the limit of 200.
    FsmTxtBufPrintf(&core->result, 200, "print: invalid -sheetname specified: %.100s", name);
    return false;
}

// Only checks the name. The bin is not passed on to eps_job, so a valid one does not alter the
// print file.
bool printer_bin(FsmCore* core, const char* name)
{
    if (name == nullptr)
        return true;
    for (const PrinterBin& b : fsm_printer_bins)
        if (std::strcmp(b.name, name) == 0)
            return true;
    FsmTxtBufReset(&core->result);
    FsmTxtBufPrintf(&core->result, 100, "print: invalid -bin specified: %.30s", name);
    return false;
}

// Works on the arguments FsmCmd_print left over. Just one combination writes anything: -prnfile
// without -hdc, -dialog or -device.
bool printer_job(const PrintJob& j, int argc, const char** argv, char colorMode, const char* font)
{
    FsmCore* core = j.core;
    const char* sheetName = takeOption("-sheetname", &argc, argv, 1);
    const char* bin = takeOption("-bin", &argc, argv, 1);
    const char* prnfile = takeOption("-prnfile", &argc, argv, 1);
    const char* device = takeOption("-device", &argc, argv, 1);
    const bool dialog = takeFlag("-dialog", &argc, argv, 1);
    const char* hdc = takeOption("-hdc", &argc, argv, 1);
    if (!checkArgCount(
            core, argc, argv, 0, 0,
            "?options?. Options for \"-windows\" are: -job, -scale, -colormode, -font, -orientation, "
            "-highlight, -dialog, -prnfile, -device, -hdc, -sheetname, -bin"))
        return false;
    // Tested before the general refusal below, so a conflicting -hdc gets this more exact message.
    if (hdc != nullptr && (font != nullptr || prnfile != nullptr || device != nullptr || dialog ||
                           sheetName != nullptr || bin != nullptr)) {
        FsmTxtBufSetElements(&core->result, argv[0],
                             ": option \"-hdc\" does not work together with one of -font, -prnfile, -device, "
                             "-dialog, -sheetname or -bin",
                             nullptr);
        return false;
    }
    PrintSheet sheet{};
    // With -hdc no sheet or bin can be present here, and that request is refused below anyway.
    if (hdc == nullptr) {
        if (!printer_sheet(core, sheetName, &sheet) || !printer_bin(core, bin))
            return false;
    }
    if (hdc != nullptr || dialog || device != nullptr || prnfile == nullptr) {
        FsmTxtBufReset(&core->result);
        FsmTxtBufPrintf(&core->result, 300, "%s: Can't use printer device '%.100s'. %.100s", argv[0],
                        device != nullptr ? device : "(unknown)",
                        "no printer support on this platform; use -prnfile, -postscript or -svg");
        return false;
    }
    if (!have_pages(j, argv[0]))
        return false;
    // A buffer of its own lets the error be prefixed with the command name.
    FsmTxtBuf message;
    // The null border stands for no -borderwidth, which the printer target does not take.
    if (!eps_job(j, colorMode, font, prnfile, sheet, nullptr, &message)) {
        FsmTxtBufSetElements(&core->result, argv[0], ": ", FsmTxtBufText(&message), nullptr);
        return false;
    }
    const int n = page_count(j);
    FsmTxtBufReset(&core->result);
    char file[220];
    std::snprintf(file, sizeof file, " [%.200s]", prnfile);
    // One page into out.ps reads: Printing 1 page to '?' [out.ps].
    FsmTxtBufPrintf(&core->result, 800, "Printing %d page%s to '%.512s'%.200s", n, n == 1 ? "" : "s", "?",
                    file);
    return true;
}

}  // namespace

// Row 0 is the default for both sheet lookups. Each size is followed by its L form with the sides
// exchanged. Sizes are in points, so the 210 mm of A4 become 210 / 25.4 * 72 = 595.276.
const PrintSheet fsm_print_sheets[22] = {
    {"A", 612, 792},
    {"AL", 792, 612},
    {"B", 792, 1224},
    {"BL", 1224, 792},
    {"C", 1224, 1584},
    {"CL", 1584, 1224},
    {"D", 1584, 2448},
    {"DL", 2448, 1584},
    {"E", 2448, 3168},
    {"EL", 3168, 2448},
    {"F", 3168, 4896},
    {"FL", 4896, 3168},
    {"G", 4896, 6336},
    {"GL", 6336, 4896},
    {"A4", 595.276f, 841.89f},
    {"A4L", 841.89f, 595.276f},
    {"A3", 841.89f, 1190.551f},
    {"A3L", 1190.551f, 841.89f},
    {"A2", 1190.551f, 1683.78f},
    {"A2L", 1683.78f, 1190.551f},
    {"A1", 1683.78f, 2381.102f},
    {"A1L", 2381.102f, 1683.78f},
};

// The printer's sheets, with the paper a print file gets for each ("L": landscape).
const PrintSheet fsm_printer_sheets[24] = {
    {"A", 612, 792},
    {"B", 792, 1224},
    {"C", 1224, 1584},
    {"D", 1584, 2448},
    {"E", 2448, 3168},
    {"F", 3168, 4896},
    {"G", 4896, 6336},
    {"A5", 419.528f, 595.276f},
    {"A4", 595.276f, 841.89f},
    {"A3", 841.89f, 1190.551f},
    {"A2", 1190.551f, 1683.78f},
    {"A1", 1683.78f, 2381.102f},
    {"AL", 792, 612},
    {"BL", 1224, 792},
    {"CL", 1584, 1224},
    {"DL", 2448, 1584},
    {"EL", 3168, 2448},
    {"FL", 4896, 3168},
    {"GL", 6336, 4896},
    {"A5L", 595.276f, 419.528f},
    {"A4L", 841.89f, 595.276f},
    {"A3L", 1190.551f, 841.89f},
    {"A2L", 1683.78f, 1190.551f},
    {"A1L", 2381.102f, 1683.78f},
};

// Codes are neither unique nor consecutive, so they cannot serve as an index; printer_bin searches
// by name.
const PrinterBin fsm_printer_bins[14] = {
    {"upper", 1},     {"onlyone", 1},        {"lower", 2},     {"middle", 3},      {"manual", 4},
    {"envelope", 5},  {"envmanual", 6},      {"auto", 7},      {"tractor", 8},     {"smallfmt", 9},
    {"largefmt", 10}, {"largecapacity", 11}, {"cassette", 14}, {"formsource", 15},
};

// Taking the flags first shifts the object id to argv[1], wherever the flags stood.
bool FsmCmd_bbox(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool db = takeFlag("-db", &argc, argv, 1);
    const bool noscroll = takeFlag("-noscroll", &argc, argv, 1);
    const bool spot = takeFlag("-spot", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 1, 1, "?-db|-noscroll? ?-spot? <objid>"))
        return false;
    PageView* v = ModuleCurrentPage(m);
    if (v == nullptr) {
        FsmTxtBufSetElements(&core->result, argv[0], ": no current page", nullptr);
        return false;
    }
    ID id{};
    if (!IdParseText(m, &id, argv[0], argv[1], false))
        return false;
    BBox box;
    BboxSetEmpty(&box);
    if (id.type == id_State) {
        const auto* c = static_cast<const Comp*>(id.obj);
        if (PageViewFindComp(v, c, nullptr) == nullptr) {
            FsmTxtBufSetElements(&core->result, "bbox: ", argv[1], " is not on current page", nullptr);
            return false;
        }
        // A state's box is stored relative to its position, so the position is added: x 100 with
        // left -20 gives 80. For -spot the box shrinks to the position itself.
        if (spot)
            box = BBox{c->x, c->y, c->x, c->y};
        else
            box = BBox{c->bbox.left + c->x, c->bbox.top + c->y, c->bbox.right + c->x, c->bbox.bottom + c->y};
    } else if (id.type == id_Connection) {
        const auto* n = static_cast<const Net*>(id.obj);
        // A connection without wires counts as having no points, and the box then stays empty.
        const int count = n->wires != nullptr ? n->wires->count : 0;
        const WirePoint* p = count > 0 ? n->wires->points : nullptr;
        for (int i = 0; i < count; ++i) {
            if (!spot) {
                BboxAddPoint(&box, p[i].x, p[i].y);
                continue;
            }
            // For -spot only points that coincide with the first one count, so every wire that
            // starts at the same place contributes.
            if (p[i].x != p[0].x || p[i].y != p[0].y)
                continue;
            // A pin point is replaced by its neighbour within the wire: the next point after a
            // beginning pin, the previous one before an ending pin. The index tests keep k inside
            // the array.
            int k = i;
            if (p[i].type == wp_BegPin && i + 1 < count)
                k = i + 1;
            else if (p[i].type == wp_EndPin && i > 0)
                k = i - 1;
            BboxAddPoint(&box, p[k].x, p[k].y);
        }
    } else {
        FsmTxtBufSetElements(&core->result, "bbox for ", argv[1], " not supprted", nullptr);
        return false;
    }
    // -db already switches on the last argument, so adding -noscroll to it changes nothing.
    PageViewBoxText(v, core, box, !db, db || noscroll);
    return true;
}

// Options common to all targets are taken first. Those that differ by target wait until the target
// is known, so that an option foreign to it stays on argv and is refused.
bool FsmCmd_print(Module* m, FsmCore* core, int argc, const char** argv)
{
    const char* font = takeOption("-font", &argc, argv, 1);
    const char* svgFile = takeOption("-svg", &argc, argv, 1);
    const char* psFile = takeOption("-postscript", &argc, argv, 1);
    const bool highlight = takeFlag("-highlight", &argc, argv, 1);
    const bool windows = takeFlag("-windows", &argc, argv, 1);
    const char* jobWord = takeOption("-job", &argc, argv, 1);
    const char* scaleWord = takeOption("-scale", &argc, argv, 1);
    const char* orientWord = takeOption("-orientation", &argc, argv, 1);
    const char* modeWord = takeOption("-colormode", &argc, argv, 1);
    PrintJob j{m, core, 0, 0, 0, highlight};
    int mode = 'M';
    // Evaluation stops at the first bad word, so its message is not overwritten by a later one.
    if (!table_option(core, "-job", jobWord, job_table, &j.job) ||
        !table_option(core, "-scale", scaleWord, scale_table, &j.scale) ||
        !table_option(core, "-orientation", orientWord, orientation_table, &j.orientation) ||
        !table_option(core, "-colormode", modeWord, colormode_table, &mode))
        return false;
    const char colorMode = static_cast<char>(mode);
    // Must come before -sheetname is taken, since printer_job looks that option up itself in
    // another table.
    if (windows || (psFile == nullptr && svgFile == nullptr))
        return printer_job(j, argc, argv, colorMode, font);
    const char* border = takeOption("-borderwidth", &argc, argv, 1);
    const char* sheetName = takeOption("-sheetname", &argc, argv, 1);
    // With -postscript the flag is deliberately not taken, so checkArgCount rejects it. If both
    // files are given, -postscript wins.
    const bool script = psFile == nullptr && takeFlag("-scriptembed", &argc, argv, 1);
    const char* usage =
        psFile != nullptr
            ? "?options?. Options for \"-postscript\" are: -job, -scale, -colormode, -sheetname, -font, "
              "-borderwidth, -orientation, -highlight"
            : "?options?. Options for \"-svg\" are: -job, -scale, -colormode, -sheetname, -font, "
              "-borderwidth, "
              "-orientation, -highlight -scriptembed";
    if (!checkArgCount(core, argc, argv, 0, 0, usage))
        return false;
    PrintSheet sheet{};
    // The order matters: border_ok needs the sheet that sheet_lookup fills in.
    if (!sheet_lookup(core, sheetName, &sheet) || !border_ok(core, border, sheet) || !have_pages(j, argv[0]))
        return false;
    FsmTxtBuf message;
    bool ok = false;
    if (psFile != nullptr) {
        ok = eps_job(j, colorMode, font, psFile, sheet, border, &message);
    } else {
        // One SVG document holds one page: several pages would make several root elements.
        if (page_count(j) > 1) {
            FsmTxtBufSet(&core->result, "print: -svg writes one page; use -job page");
            return false;
        }
        ok = svg_job(j, colorMode, font, svgFile, sheet, border, script, &message);
    }
    // Moved on success and on failure alike, so an error from the device also reaches the result.
    FsmTxtBufMove(&core->result, &message);
    return ok;
}
