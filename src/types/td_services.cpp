// The installed services of the waveform log reader and writer.
#include "types/td_services.h"

namespace {
td_log_services g_services{};
}

void td_set_log_services(const td_log_services* services)
{
    g_services = services ? *services : td_log_services{};
}

const td_log_services* td_get_log_services() { return &g_services; }
