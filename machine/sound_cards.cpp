/*
 * Builds the sound hardware of a machine. The DMA controller goes in unconditionally and first,
 * because the Sound Blaster Pro keeps a reference to it; each card is added only when its options
 * mark it present.
 */
#include "machine/dma.h"
#include "machine/gf1.h"
#include "machine/machine.h"
#include "machine/pic.h"
#include "machine/sound_blaster.h"

namespace machine {

void install_sound_devices(Machine& machine) {
    // The DMA controller is on every board; the Sound Blaster Pro is a card the options
    // may leave out.
    auto* dma = machine.add_device(std::make_unique<Dma8237>(machine.bus(), machine.memory()));
    if (machine.options().sb.present) {
        const SoundBlasterOptions& sb = machine.options().sb;
        Pic* pic = &machine.pic();
        IrqLine line{[pic, irq = sb.irq] { pic->raise(irq); }, nullptr};
        // The sink is passed as a function, so the card gets whatever the machine returns at each
        // call instead of a pointer fixed at installation.
        machine.add_device(std::make_unique<SoundBlasterPro>(sb, machine.scheduler(), machine.bus(), *dma,
                                                             std::move(line),
                                                             [&machine] { return machine.audio_sink(); }));
    }
    if (machine.options().gus.present) {
        machine.add_device(std::make_unique<Gf1>(machine.options().gus, machine.scheduler(), machine.bus(),
                                                 [&machine] { return machine.audio_sink(); }));
    }
}

}  // namespace machine
