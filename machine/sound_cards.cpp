#include "machine/machine.h"

namespace machine {

void install_sound_devices(Machine& machine) {
    // The DMA controller and the cards add themselves here.
    (void)machine;
}

}  // namespace machine
