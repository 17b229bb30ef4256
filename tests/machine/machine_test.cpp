#include <gtest/gtest.h>

#include <string>

#include "machine/machine.h"

namespace {

// Two devices on one port: the machine is not built, and the fault names both.
TEST(Machine, APortClaimedTwiceIsAFaultNamingBothDevices) {
    struct Case {
        uint16_t gus_port;
        uint16_t sb_port;
        const char* fault;  // empty: the machine is built
    };
    const Case cases[] = {
        {0x240, 0x220, ""},
        {0x200, 0x220, ""},
        {0x220, 0x220, "port 226h is claimed by both the Sound Blaster Pro and the UltraSound (GF1)"},
        {0x240, 0x240, "port 246h is claimed by both the Sound Blaster Pro and the UltraSound (GF1)"},
        {0x240, 0x000, "port 000h is claimed by both the DMA controller (8237) and the Sound Blaster Pro"},
    };
    for (const Case& c : cases) {
        machine::MachineOptions o;
        o.gus.base_port = c.gus_port;
        o.sb.base_port = c.sb_port;
        std::string fault;
        try {
            machine::Machine m(o);
        } catch (const machine::MachineFault& f) {
            fault = f.what();
        }
        EXPECT_EQ(fault, c.fault) << std::hex << c.gus_port << " " << c.sb_port;
    }
}

}  // namespace
