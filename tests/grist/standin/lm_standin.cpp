// A stand-in for the hardware modeler's library, for the entity generator's tests.
//
// The shell-software file describes the device, one entry a line:
//   device NAME...          the device name (the rest of the line)
//   pin DIR NAME [ALT]      a pin: its direction code, its name and alternate name ("-"
//                           for an empty one)
// Environment: LM_STANDIN_LOG names a file that gets one line per call with its
// arguments; LM_STANDIN_FAIL lists call names (blank-separated) that answer 0 and queue
// a message of code LM_STANDIN_FAIL_CODE (default -1) and text LM_STANDIN_FAIL_TEXT
// (default "failure in") followed by a blank and the call's name.
// Built with LM_STANDIN_OMIT=1 it lacks two entry points that are never called, with
// LM_STANDIN_OMIT=2 also lm_inquire_ssw_pin_s.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lm_api.h"

namespace {

struct StandinPin {
    int direction = 0;
    std::string name;
    std::string alternate;
};

struct StandinDevice {
    std::string name;
    std::vector<StandinPin> pins;
};

StandinDevice g_device;
std::deque<std::pair<int, std::string>> g_messages;
std::string g_current;  // text of the message last handed out

void logCall(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logCall(const char* fmt, ...)
{
    const char* path = std::getenv("LM_STANDIN_LOG");
    if (!path)
        return;
    FILE* f = std::fopen(path, "a");
    if (!f)
        return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

// 1, or 0 with a queued message when the call is listed to fail.
int answer(const char* call)
{
    const char* list = std::getenv("LM_STANDIN_FAIL");
    if (!list)
        return 1;
    std::istringstream words(list);
    for (std::string word; words >> word;)
        if (word == call) {
            const char* code = std::getenv("LM_STANDIN_FAIL_CODE");
            const char* text = std::getenv("LM_STANDIN_FAIL_TEXT");
            g_messages.emplace_back(code ? std::atoi(code) : -1,
                                    std::string(text ? text : "failure in") + " " + call);
            return 0;
        }
    return 1;
}

std::string orEmpty(const std::string& word) { return word == "-" ? std::string() : word; }

}  // namespace

extern "C" {

int lm_set_simulator_option(int option, int value)
{
    logCall("lm_set_simulator_option %d %d", option, value);
    return answer("lm_set_simulator_option");
}

int lm_begin_modeling_session(int version, const char* host, const char* user)
{
    logCall("lm_begin_modeling_session %#x %s %s", version, host, user);
    return answer("lm_begin_modeling_session");
}

int lm_net_init(void)
{
    logCall("lm_net_init");
    return answer("lm_net_init");
}

int lm_create_shell_software_f(const char* file, void** device, char** name)
{
    logCall("lm_create_shell_software_f %s", file);
    std::ifstream in(file);
    if (!in) {
        g_messages.emplace_back(-1, std::string("cannot open ") + file);
        return 0;
    }
    g_device = StandinDevice{};
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "device") {
            std::getline(fields >> std::ws, g_device.name);
        } else if (kind == "pin") {
            StandinPin pin;
            std::string n, alt = "-";
            fields >> pin.direction >> n >> alt;
            pin.name = orEmpty(n);
            pin.alternate = orEmpty(alt);
            g_device.pins.push_back(pin);
        }
    }
    *device = &g_device;
    *name = g_device.name.data();
    return answer("lm_create_shell_software_f");
}

int lm_inquire_ssw_device(void* device, int what, int* value)
{
    logCall("lm_inquire_ssw_device %d", what);
    if (device != &g_device || what != LM_DEVICE_PIN_COUNT)
        return 0;
    *value = static_cast<int>(g_device.pins.size());
    return answer("lm_inquire_ssw_device");
}

int lm_inquire_ssw_pin(void* device, int pin, int what, int* value)
{
    logCall("lm_inquire_ssw_pin %d %d", pin, what);
    if (device != &g_device || pin < 0 || pin >= static_cast<int>(g_device.pins.size()) ||
        what != LM_PIN_DIRECTION)
        return 0;
    *value = g_device.pins[pin].direction;
    return answer("lm_inquire_ssw_pin");
}

#if !defined(LM_STANDIN_OMIT) || LM_STANDIN_OMIT < 2
int lm_inquire_ssw_pin_s(void* device, int pin, int what, char** text)
{
    logCall("lm_inquire_ssw_pin_s %d %d", pin, what);
    if (device != &g_device || pin < 0 || pin >= static_cast<int>(g_device.pins.size()))
        return 0;
    StandinPin& p = g_device.pins[pin];
    if (what == LM_PIN_NAME)
        *text = p.name.data();
    else if (what == LM_PIN_NAME_ALTERNATE)
        *text = p.alternate.data();
    else
        return 0;
    return answer("lm_inquire_ssw_pin_s");
}
#endif

int lm_get_message(int* code, char** text)
{
    if (g_messages.empty()) {
        *code = LM_MSG_NONE_LEFT;
        g_current.clear();
    } else {
        *code = g_messages.front().first;
        g_current = g_messages.front().second;
        g_messages.pop_front();
    }
    *text = g_current.data();
    return 1;
}

int lm_end_modeling_session(void)
{
    logCall("lm_end_modeling_session");
    return answer("lm_end_modeling_session");
}

int lm_net_cleanup(void)
{
    logCall("lm_net_cleanup");
    return answer("lm_net_cleanup");
}

// Looked up but never called by the generator.
int lm_create_definition_f(void) { return 0; }
int lm_create_instance(void) { return 0; }
int lm_get_multiple_pin_changes(void) { return 0; }
int lm_get_pin_map(void) { return 0; }
int lm_inquire_device_pins(void) { return 0; }
int lm_log_test_vectors(void) { return 0; }
int lm_on_unknown(void) { return 0; }
int lm_set_logic_level_map(void) { return 0; }
int lm_set_multiple_pin_values(void) { return 0; }
int lm_set_simulation_tick(void) { return 0; }
int lm_set_simulation_time(void) { return 0; }
int lm_timing_information(void) { return 0; }
#if !defined(LM_STANDIN_OMIT)
int lm_loop_patterns(void) { return 0; }
int lm_timing_measurement(void) { return 0; }
#endif
}
