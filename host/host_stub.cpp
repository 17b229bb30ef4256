// Placeholder until the host lands.
#include "host/host.h"
#include "platform/platform.h"
namespace zot {
void reset_host_state() {}
uint32_t host_area_address() { return 0; }
void host_main() { platform::dos_terminate(0); }
}  // namespace zot
