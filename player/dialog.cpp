// Placeholder until the setup dialog lands: answers No sound.
#include "player/dialog.h"
#include "host/program_state.h"
namespace zot {
void run_setup_dialog() { player.Config.Device = DeviceNoSound; }
}  // namespace zot
