// ferrow: converts one VCD or extended VCD file into one ZVX waveform log file.
//
//   ferrow [options] <input.vcd> <output.zvx>
//
// The converter (vcd/vcd_conv.h) does the work inside the VCD reader's callbacks; this
// program reads the command line, starts the libraries, runs the reader, closes the ZVX
// file, puts it in place of its target (vcd/vcd_conv_output.h) and chooses the exit code.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/help_words.h"
#include "base/install_root.h"
#include "base/report.h"
#include "base/strformat.h"
#include "base/tcl_startup.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "platform/env.h"
#include "types/tool_utils.h"
#include "vcd/vcd_conv.h"
#include "vcd/vcd_conv_output.h"
#include "vcd/vcdr.h"
#include "zvx/writer/zvx_logger.h"

namespace {

const char* g_program = nullptr;  // argv[0], for the Tcl start-up

void usage(FILE* to = stderr)
{
    std::fputs("Usage: ferrow [options] <input.vcd> <output.zvx>\n", to);
    std::fputs("  Options:  -splitio   Split Ext VCD ports into an input & output component\n", to);
    std::fputs("  Options:  -splitio_in_ext <extension>   Redefine input extension\n", to);
    std::fputs("  Options:  -splitio_out_ext <extension>  Redefine output extension\n", to);
    std::fputs("  Options:  -nocase  Convert all identifiers to lower case\n", to);
}

// A help word anywhere on the line, except as the value of an extension option (which
// always takes the next argument).
bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-splitio_in_ext") == 0 || std::strcmp(argv[i], "-splitio_out_ext") == 0)
            ++i;
        else if (arg_asks_for_help(argv[i]))
            return true;
    }
    return false;
}

// Messages whose origin is an output stream are written to that stream as they are;
// everything else goes to the handler below.
int outputHandler(MsgRecord* record)
{
    FILE* stream =
        record->origin && msgOriginKind(record->origin) == 27 ? msgOriginStream(record->origin) : nullptr;
    if (!stream)
        return msgCallNextHandler(record);
    std::fprintf(stream, "%s", record->text.text ? record->text.text : "");
    return 0;
}

bool extensionCharsOk(const std::string& ext)
{
    for (unsigned char c : ext)
        if (!(std::isalnum(c) || c == '_'))
            return false;
    return true;
}

// Takes the extension after option i; 0, or the exit code after its report.
int takeExtension(int argc, char** argv, int& i, const char* which, std::string& ext)
{
    const char* arg = i + 1 < argc ? argv[++i] : nullptr;
    std::string text = std::string("Splitio ") + which + " extension ";
    if (!arg || !*arg) {
        vcdConvError((text + "missing argument").c_str());
        return 11;
    }
    ext = arg;
    if (!extensionCharsOk(ext)) {
        vcdConvError((text + "contains illegal characters").c_str());
        return 11;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv)) {
        usage(stdout);
        return 0;
    }
    if (argc < 3) {
        usage();
        return 1;
    }
    // The message catalog lives in a Tcl interpreter whose start-up costs more than
    // converting a small dump: it is made when the first message is, and a run that
    // prints none never starts it. (The start-up report, when asked for, comes first.)
    install_dir_init(argv[0]);
    if (plat_env_get("QZT_REPORT_TCL_INIT_STATE")) {
        tcl_startup_init(argv[0]);
    } else {
        g_program = argv[0];
        msgCatalogDeferLoad([] {
            // A start-up that fails reports in free text, as it did before the message
            // system was up (the catalog it would need is the very thing being started),
            // and ends the process: the log's temporary goes first.
            const msg_fprintf_reporter_fn reporter = msg_fprintf_set_reporter(nullptr);
            const int exitEnabled = report_exit_enabled();
            void (*const exitHook)(int) = report_exit_hook();
            msgSetExitHandler(exitEnabled, [](int) { vcdOutputAbandon(); });
            tcl_startup_init(g_program);
            msgSetExitHandler(exitEnabled, exitHook);
            msg_fprintf_set_reporter(reporter);
        });
    }
    msgInitialize();
    msgPushHandler(outputHandler, nullptr, nullptr);
    vcdrCharClass();

    VcdConvSettings& s = vcdConvSettings();
    bool haveInput = false;
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-") == 0) {
            s.input = "-";
            s.readStdin = true;
            haveInput = true;
        } else if (std::strcmp(a, "-splitio") == 0) {
            s.splitPorts = true;
        } else if (std::strcmp(a, "-keep_repeats") == 0) {
            s.keepRepeats = true;
        } else if (std::strcmp(a, "-nocase") == 0) {
            s.noCase = true;
        } else if (std::strcmp(a, "-splitio_in_ext") == 0) {
            if (int rc = takeExtension(argc, argv, i, "input", s.inExt))
                return rc;
        } else if (std::strcmp(a, "-splitio_out_ext") == 0) {
            if (int rc = takeExtension(argc, argv, i, "output", s.outExt))
                return rc;
        } else if (a[0] == '-') {
            // Options this program does not know are passed over.
        } else if (!haveInput) {
            s.input = a;
            haveInput = true;
        } else if (!haveOutput) {
            s.output = a;
            haveOutput = true;
        } else {
            usage();
            return 1;
        }
    }
    if (!haveInput || !haveOutput) {
        usage();
        return 1;
    }

    if (zvxInit() != 0) {
        vcdConvErrorExit("zvxInit");
        return vcdConvExitCode();
    }
    // The table of contents carries the regions and signals, so that readers find them.
    zvxLoggerInstall();

    // The log is written beside its target and takes its place only once it is closed:
    // a run that fails or is stopped leaves the file that was there as it was.
    s.writeBeside = true;
    vcdrRegisterCB(vcdConvCallback, nullptr);
    int rc = vcdrFileRead(s.readStdin ? nullptr : s.input.c_str(), s.noCase ? 1 : 0, 1);
    if (vcdConvExitCode() >= 0 && !vcdConvEndedEarly()) {
        // A fatal report: the file is closed and removed, never put in place.
        vcdConvDiscard();
        std::fflush(stderr);
        return vcdConvExitCode();
    }
    // A dump cut short (a simulator that stopped) keeps what it converted, as do the
    // errors that end the value section.
    const bool made = vcdConvFile() != nullptr;
    if (made) {
        std::string reason;
        if (vcdConvClose() != 0) {
            vcdOutputAbandon();
            std::string text = "failed to write ZVX file \"" + s.output + "\"";
            vcdConvError(text.c_str());
            return 11;
        }
        if (vcdOutputCommit(&reason) != 0) {
            std::string text = "failed to write ZVX file \"" + s.output + "\": " + reason;
            vcdConvError(text.c_str());
            return 11;
        }
    }
    if (vcdConvEndedEarly())
        rc = vcdConvExitCode();
    // A change that could not be logged stopped the value section: the rest of the dump
    // is lost, which a zero status would hide.
    else if (rc == 0 && vcdConvValueError())
        rc = VCDR_CLIENT_ERROR;
    if (made && rc != 0)
        vcdConvReportPartial();
    return rc;
}
