#pragma once

namespace zot {

// The text-mode setup dialog: asks device, base port and SB IRQ; fills player.Config.
void run_setup_dialog();

}  // namespace zot
