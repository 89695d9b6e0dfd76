// The C signatures through which the entity generator calls the hardware modeler's
// library, which is loaded by file name at run time.
//
// Every called entry point returns 1 for success; lm_get_message returns non-zero when it
// delivered a message (code -1 error, 0 warning, 2 note, 53 none left). Pins are numbered
// from 0. Texts handed back stay owned by the library.
#pragma once

extern "C" {
using lm_set_simulator_option_fn = int (*)(int option, int value);
using lm_begin_modeling_session_fn = int (*)(int version, const char* host, const char* user);
using lm_net_init_fn = int (*)(void);
using lm_create_shell_software_f_fn = int (*)(const char* file, void** device, char** name);
using lm_inquire_ssw_device_fn = int (*)(void* device, int what, int* value);
using lm_inquire_ssw_pin_fn = int (*)(void* device, int pin, int what, int* value);
using lm_inquire_ssw_pin_s_fn = int (*)(void* device, int pin, int what, char** text);
using lm_get_message_fn = int (*)(int* code, char** text);
using lm_end_modeling_session_fn = int (*)(void);
using lm_net_cleanup_fn = int (*)(void);
}

/// The entry points looked up, in lookup order; the other fourteen are never called.
inline constexpr const char* LM_ENTRY_NAMES[] = {
    "lm_net_init",
    "lm_net_cleanup",
    "lm_begin_modeling_session",
    "lm_create_definition_f",
    "lm_create_instance",
    "lm_create_shell_software_f",
    "lm_end_modeling_session",
    "lm_get_message",
    "lm_get_multiple_pin_changes",
    "lm_get_pin_map",
    "lm_inquire_device_pins",
    "lm_inquire_ssw_device",
    "lm_inquire_ssw_pin",
    "lm_inquire_ssw_pin_s",
    "lm_log_test_vectors",
    "lm_loop_patterns",
    "lm_on_unknown",
    "lm_set_logic_level_map",
    "lm_set_multiple_pin_values",
    "lm_set_simulation_tick",
    "lm_set_simulation_time",
    "lm_set_simulator_option",
    "lm_timing_information",
    "lm_timing_measurement",
};
inline constexpr int LM_ENTRY_COUNT = 24;

// Values passed to the modeler.
inline constexpr int LM_OPTION_SIMULATOR = 227;  // with value 0
inline constexpr int LM_SESSION_VERSION = 0x9000001;
inline constexpr int LM_DEVICE_PIN_COUNT = 126;
inline constexpr int LM_PIN_DIRECTION = 132;
inline constexpr int LM_PIN_NAME = 144;
inline constexpr int LM_PIN_NAME_ALTERNATE = 142;

// Pin directions answered for LM_PIN_DIRECTION.
inline constexpr int LM_DIR_IN = 9;
inline constexpr int LM_DIR_OUT = 10;
inline constexpr int LM_DIR_INOUT = 11;

// Message codes of lm_get_message.
inline constexpr int LM_MSG_ERROR = -1;
inline constexpr int LM_MSG_WARNING = 0;
inline constexpr int LM_MSG_NOTE = 2;
inline constexpr int LM_MSG_NONE_LEFT = 53;
