// The settings subcommands: property, version, greymode, time, marks and logfile.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_text.h"

namespace {

// Empty means that no module has a state; connections are not looked at.
bool database_empty(const FsmCore* core)
{
    for (int i = 0; i < FsmCoreModuleCount(core); ++i)
        if (ListCount(FsmCoreModuleAt(core, i)->stateOrder) > 0)
            return false;
    return true;
}

// Tells the widget about a changed property; a host without the callback is simply not told.
void report(FsmCore* core, const char* name, const char* value)
{
    if (auto fn = core->handle->host->propertyChanged)
        fn(core->handle->widget, name, value);
}

void prop_error(FsmCore* core, const char* name, const char* value, const char* what)
{
    FsmTxtBufSetElements(&core->result, "property ", name, " ", value != nullptr ? value : "", ": ", what,
                         nullptr);
}

// Whether the value differs from its default, both in read form.
bool differs(const PropertyBlock* block, const FsmProperty* p, char* now)
{
    char def[32];
    FsmPropertyText(block, p, now);
    // A default that cannot be brought into read form counts as different, so the property is
    // shown rather than dropped.
    if (!FsmPropertyNormal(p, p->def, def))
        return true;
    return FsmTxtCaseCmp(now, def) != 0;
}

// Turns a mark name of one to three letters into its bit, or 0 for a name it does not know. Where
// the third letter is not tested it may be anything: "tu" and "tux" both give 0x1.
uint32_t mark_bit(const char* m)
{
    const std::size_t n = std::strlen(m);
    if (n == 0 || n > 3)
        return 0;
    const char a = m[0];
    const char b = n > 1 ? m[1] : '\0';
    const char c = n > 2 ? m[2] : '\0';
    // The first letter alone decides here, so "b" and every name of two or three letters beginning
    // with it give this bit.
    if (a == 'b')
        return 0x40000;
    switch (a) {
    case 't':
        if (b == 'u')
            return 0x1;
        if (b == 'd')
            return 0x2;
        break;
    case 'c':
        if (b == 'i')
            return c == 'm' ? 0x3000 : 0x4;
        // "cim" stands for two marks at once: 0x3000 is 0x1000, the bit of "cm", together with
        // 0x2000, the bit of "ccm". With any other ending "ci" gives 0x4.
        if (b == 'r')
            return 0x8;
        if (b == 'c')
            return c == 'm' ? 0x2000 : 0x80;
        if (b == 'm')
            return 0x1000;
        if (b == 't')
            return 0x800;
        if (b == 'n')
            return 0x100000;
        break;
    case 's':
        if (b == 'q')
            return 0x10;
        if (b == 'c')
            return 0x80000;
        break;
    case 'e':
        if (b == 'r')
            return 0x20;
        if (b == 'f')
            return 0x40;
        break;
    case 'o':
        if (b == 'c')
            return 0x100;
        break;
    case 'q':
        if (b == 's')
            return 0x200;
        break;
    case 'x':
        if (b == 'f')
            return 0x400;
        break;
    case 'p':
        if (b == 'r')
            return 0x4000;
        // All three letters are needed: "pw" alone falls through to 0.
        if (b == 'w' && c == 'r')
            return 0x10000;
        break;
    case 'r':
        if (b == 'h' && c == 'm')
            return 0x8000;
        break;
    case 'g':
        if (b == 'n' && c == 'd')
            return 0x20000;
        break;
    default: break;
    }
    return 0;
}

}  // namespace

bool FsmCmd_property(FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 1, 2, "prop_name [prop_value]"))
        return false;
    PropertyBlock* block = &core->handle->props;
    const char* name = argv[1];
    char text[32];
    if (std::strcmp(name, "-reset") == 0) {
        // Taken once before the loop. The duplicate-connection property may change only while no
        // states are loaded, so a reset passes over it otherwise, as a direct setting below is
        // refused.
        const bool empty = database_empty(core);
        for (int i = 0; i < FsmPropertyCount(); ++i) {
            const FsmProperty* p = FsmPropertyAt(i);
            if (!empty && std::strcmp(p->name, "enableduplicateconnection") == 0)
                continue;
            bool changed = false;
            FsmPropertySet(block, p, p->def, &changed);
            // Only properties whose value really changed are reported to the widget.
            if (changed) {
                FsmPropertyText(block, p, text);
                report(core, p->name, text);
            }
        }
        FsmTxtBufReset(&core->result);
        return true;
    }
    // Lists name and value pairs, but only for properties that are not at their default.
    if (std::strcmp(name, "-print") == 0) {
        FsmTxtBufReset(&core->result);
        for (int i = 0; i < FsmPropertyCount(); ++i) {
            const FsmProperty* p = FsmPropertyAt(i);
            if (differs(block, p, text))
                FsmTxtBufAppendElement(&core->result, p->name, text, nullptr);
        }
        return true;
    }
    const char* value = argc > 2 ? argv[2] : nullptr;
    const FsmProperty* p = FsmPropertyFind(name);
    if (p == nullptr) {
        prop_error(core, name, value, "bad prop name");
        return false;
    }
    // Without a value the command reads the property.
    if (value == nullptr) {
        FsmPropertyText(block, p, text);
        FsmTxtBufSet(&core->result, text);
        return true;
    }
    if (std::strcmp(p->name, "enableduplicateconnection") == 0 && !database_empty(core)) {
        // Setting the value it already has is accepted even with states loaded, so a script that
        // repeats the current setting does not fail.
        if (FsmPropertyBool(value) == block->enableduplicateconnection) {
            FsmTxtBufReset(&core->result);
            return true;
        }
        FsmTxtBufSetElements(&core->result, "cannot change ", name,
                             ". Clear the current fsm database first to change this property.", nullptr);
        return false;
    }
    bool changed = false;
    // FsmPropertySet gives null on success and otherwise the reason, which goes to the end of the
    // message.
    if (const char* error = FsmPropertySet(block, p, value, &changed)) {
        prop_error(core, name, value, error);
        return false;
    }
    FsmTxtBufReset(&core->result);
    if (changed) {
        // The value is read back, so the widget gets the property's read form and not the word as
        // it was typed.
        FsmPropertyText(block, p, text);
        report(core, name, text);
    }
    return true;
}

bool FsmCmd_version(FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 0, 0, nullptr))
        return false;
    FsmTxtBufReset(&core->result);
    FsmTxtBufAppendElement(&core->result, fsm_version_text, nullptr);
    FsmTxtBufAppend(&core->result, "  ", fsm_build_text, nullptr);
    return true;
}

bool FsmCmd_greymode(FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 1, 1, "on|off"))
        return false;
    const char* w = argv[1];
    // Any other word, a misspelt one included, turns the mode off; there is no error for it.
    const bool on = FsmTxtCaseCmp(w, "on") == 0 || FsmTxtCaseCmp(w, "true") == 0 ||
                    FsmTxtCaseCmp(w, "yes") == 0 || std::strcmp(w, "1") == 0;
    uint32_t& word = core->handle->props.debugWords[0];
    // Only this one bit changes; the rest of the word belongs to other settings and is kept.
    word = on ? (word | fsm_greymode_bit) : (word & ~fsm_greymode_bit);
    if (auto fn = core->handle->host->redrawAll)
        fn(core->handle->widget);
    FsmTxtBufReset(&core->result);
    return true;
}

// Answers with the totals, or with -lastcmd the figures of the last command. -elapsed picks the
// wall time, printed as a whole number, instead of the CPU time with six decimals: 0.25 gives
// "Time: 0.250000".
bool FsmCmd_time(FsmCore* core, int argc, const char** argv)
{
    const bool last = takeFlag("-lastcmd", &argc, argv, 1);
    const bool elapsed = takeFlag("-elapsed", &argc, argv, 1);
    char text[64];
    if (last && elapsed)
        std::snprintf(text, sizeof text, "Time: %ld", static_cast<long>(core->lastWall));
    else if (last)
        std::snprintf(text, sizeof text, "Time: %f", core->lastCpu);
    else if (elapsed)
        std::snprintf(text, sizeof text, "Time: %ld", static_cast<long>(core->totalWall));
    else
        std::snprintf(text, sizeof text, "Time: %f", core->totalCpu);
    FsmTxtBufSet(&core->result, text);
    return true;
}

bool FsmCmd_marks(FsmCore* core, int argc, const char** argv)
{
    const bool show = takeFlag("-show", &argc, argv, 1);
    const bool hide = takeFlag("-hide", &argc, argv, 1);
    const bool all = takeFlag("-all", &argc, argv, 1);
    // After the flags at most one word may remain, the list of mark names.
    if ((show && hide) || argc > 2) {
        FsmTxtBufSet(&core->result, "Bad Args: Usage: marks -show/-hide ?-all? ?marks?");
        return false;
    }
    FsmTxtBufReset(&core->result);
    // Without a list, or with -all, the command acts on all marks at once. The mask 0x1fffff is
    // the low 21 bits, which covers every bit mark_bit can give, up to 0x100000. Here anything but
    // -show hides.
    if (all || argc < 2) {
        if (show)
            core->marks |= 0x1fffff;
        else
            core->marks &= ~0x1fffffu;
        return true;
    }
    int n = 0;
    char** items = FsmListSplit(argv[1], &n);
    // A word that does not split as a list changes no marks, and the command still succeeds.
    if (items == nullptr)
        return true;
    for (int i = 0; i < n; ++i) {
        const uint32_t bit = mark_bit(items[i]);
        // With a list, names are shown unless -hide is given. An unknown name has bit 0, which
        // leaves the marks as they are in both branches.
        if (hide)
            core->marks &= ~bit;
        else
            core->marks |= bit;
    }
    FsmListSplitFree(items);
    return true;
}

bool FsmCmd_logfile(FsmCore* core, int argc, const char** argv)
{
    const bool withProps = takeFlag("-property", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 0, 1, "?-property? ?filename?"))
        return false;
    core->logProperties = withProps;
    // The old log is closed before anything else, so the command without a file name just ends
    // logging, and a file that cannot be opened leaves no log running.
    CommandLog_close(&core->log);
    FsmTxtBufReset(&core->result);
    if (argc < 2)
        return true;
    errno = 0;
    if (!CommandLog_open(&core->log, argv[1])) {
        FsmTxtBufSetElements(&core->result, "logfile ", argv[1], ": ", FsmTxtError(), nullptr);
        return false;
    }
    // The new log starts with the version and a rule of 50 dashes, written as comments.
    FsmLog_comment("FSM %s (%s)", fsm_version_text, fsm_build_text);
    FsmLog_comment("%s", std::string(50, '-').c_str());
    // With -property the settings that differ from their defaults are noted at the head of the
    // log, so that it shows what the logged commands ran under.
    if (withProps) {
        char text[32];
        for (int i = 0; i < FsmPropertyCount(); ++i) {
            const FsmProperty* p = FsmPropertyAt(i);
            if (differs(&core->handle->props, p, text))
                FsmLog_comment("property %s %s", p->name, text);
        }
    }
    return true;
}
