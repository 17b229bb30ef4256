/*
 * Checks the emulated CPU's segment limits, descriptor loading, protection bit and behaviour on
 * empty interrupt vectors. The tests act as the program would, through platform calls, and then
 * look at the bound machine's own state or at the fault it throws. Descriptor tests first build a
 * table in the program's data segment and switch protection on, since a selector is looked up in
 * that table. Machine options are fixed at construction, so the virtual 8086 case has a fixture of
 * its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "machine/cpu.h"
#include "machine/pic.h"
#include "tests/machine/machine_fixture.h"

namespace {

using machine::Segment;

class CpuTest : public machine_test::BoundMachine {
protected:
    // Writes a descriptor table of two entries (null, then `descriptor`) and its
    // pointer with `limit`, and enables protection.
    void protected_mode_with(const uint8_t (&descriptor)[8], uint16_t limit = 15) {
        // The null entry fills offsets 0 to 7 and the descriptor under test 8 to 15, which is why
        // the tests load selector 8. The default limit of 15 is the offset of the table's last
        // byte.
        for (uint16_t i = 0; i < 8; ++i) {
            platform::data_write8(i, 0);
            platform::data_write8(static_cast<uint16_t>(8 + i), descriptor[i]);
        }
        // The table pointer needs a linear base, not a segment: segment 0x1000 would give 0x10000.
        // Its six bytes are the limit, then the base, low bytes first, stored at 0x10 just behind
        // the table.
        const uint32_t base = platform::program_segment() * 16u;
        const uint8_t pointer[6] = {uint8_t(limit), uint8_t(limit >> 8), uint8_t(base), uint8_t(base >> 8),
                                    uint8_t(base >> 16), uint8_t(base >> 24)};
        for (uint16_t i = 0; i < 6; ++i) platform::data_write8(static_cast<uint16_t>(0x10 + i), pointer[i]);
        platform::load_gdtr(platform::program_segment(), 0x10);
        // Protection comes last, once the table register is loaded. The OR keeps the other CR0
        // bits, and nothing here clears the bit again, so later calls in the same test run with it
        // already set.
        platform::write_cr0(platform::read_cr0() | platform::Cr0ProtectionEnable);
    }
    // Takes a plain function pointer, so the lambdas passed in cannot capture. Without a fault the
    // result is empty, and a search for an address or vector in it then fails the test.
    std::string fault_of(void (*action)()) {
        try {
            action();
        } catch (const machine::MachineFault& fault) {
            return fault.what();
        }
        return "";
    }
};

TEST_F(CpuTest, FlatSwitchGivesFourGigabyteLimitsThatRealModeLoadsKeep) {
    machine_test::enter_flat_mode();
    EXPECT_EQ(m.cpu().segment(Segment::ES).limit, 0xFFFFFFFFu);
    EXPECT_EQ(m.cpu().segment(Segment::GS).limit, 0xFFFFFFFFu);
    EXPECT_EQ(m.cpu().segment(Segment::ES).base, 0u);
    // Protection is off again, yet the limits checked above remain at 4 GB.
    EXPECT_EQ(platform::read_msw() & 1, 0);
    platform::flat_write32(0x110000, 0xCAFEF00D);
    EXPECT_EQ(platform::flat_read32(0x110000), 0xCAFEF00Du);
    // Beyond the 16 MB of RAM.
    EXPECT_NE(fault_of([] { platform::flat_read8(0x1000000); }).find("0x01000000"), std::string::npos);
    // The last two of the four bytes lie past the end of RAM, so a partly valid access faults too.
    EXPECT_THROW(platform::flat_write32(0xFFFFFE, 0), machine::MachineFault);
}

TEST_F(CpuTest, BeforeTheSwitchAccessesAbove64KBFaultNamingTheAddress) {
    // Accesses that end on the limit, inline and on the full path that an event due takes.
    for (const bool event_due : {false, true}) {
        SCOPED_TRACE(event_due ? "an event due" : "inline");
        int events = 0;
        const auto access = [&](auto call) {
            // An event one tick ahead falls due during the access itself, which forces the full
            // path.
            if (event_due) m.scheduler().schedule_in(1, [&](machine::Ticks) { ++events; });
            return call();
        };
        access([] { platform::flat_write8(0xFFFF, 0xAB); });
        EXPECT_EQ(access([] { return platform::flat_read8(0xFFFF); }), 0xAB);
        access([] { platform::flat_write16(0xFFFE, 0x0100); });
        EXPECT_EQ(access([] { return platform::flat_read16(0xFFFE); }), 0x0100);
        access([] { platform::flat_write32(0xFFFC, 0x01020304); });
        EXPECT_EQ(access([] { return platform::flat_read32(0xFFFC); }), 0x01020304u);
        // Six accesses, each with one event of its own; a smaller count would mean that an access
        // had skipped the scheduler.
        EXPECT_EQ(events, event_due ? 6 : 0);
    }
    const std::string fault = fault_of([] { platform::flat_read8(0x10000); });
    EXPECT_NE(fault.find("0x00010000"), std::string::npos) << fault;
    // Bytes 0xFFFD to 0x10000: only the last is over the limit.
    EXPECT_THROW(platform::flat_read32(0xFFFD), machine::MachineFault);  // crosses the limit
    EXPECT_THROW(platform::flat_write32(0xA0000, 0), machine::MachineFault);
}

TEST_F(CpuTest, DescriptorsAreCheckedWhenLoaded) {
    struct Case {
        const char* what;
        uint8_t descriptor[8];
        uint16_t selector;
        uint16_t table_limit;
    };
    // The sixth byte holds the access rights. Against the valid 0x92, 0x12 lacks the present bit,
    // 0x9A is executable, 0x90 lacks the writable bit and 0x82 lacks the bit that marks code or
    // data. Limit 7 ends before entry 1, and selector 0x0C is entry 1 with the local table bit
    // set.
    const Case bad[] = {
        {"not present", {0xFF, 0xFF, 0, 0, 0, 0x12, 0xCF, 0}, 8, 15},
        {"code segment", {0xFF, 0xFF, 0, 0, 0, 0x9A, 0xCF, 0}, 8, 15},
        {"read-only data", {0xFF, 0xFF, 0, 0, 0, 0x90, 0xCF, 0}, 8, 15},
        {"system descriptor", {0xFF, 0xFF, 0, 0, 0, 0x82, 0xCF, 0}, 8, 15},
        {"beyond the table limit", {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0}, 8, 7},
        {"local table", {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0}, 0x0C, 15},
    };
    for (const Case& c : bad) {
        protected_mode_with(c.descriptor, c.table_limit);
        EXPECT_THROW(platform::load_segment(platform::Segment::ES, c.selector), machine::MachineFault) << c.what;
    }
    // Byte granularity: the limit is taken as it stands; base bytes are assembled.
    const uint8_t small[8] = {0x34, 0x12, 0x00, 0x00, 0x02, 0x92, 0x05, 0x00};
    protected_mode_with(small);
    platform::load_segment(platform::Segment::GS, 8);
    // The low 16 bits, 0x1234, come from the first two bytes and the top digit 5 from the low half
    // of the seventh. The 0x02 in the fifth byte is bits 16 to 23 of the base.
    EXPECT_EQ(m.cpu().segment(Segment::GS).limit, 0x51234u);
    EXPECT_EQ(m.cpu().segment(Segment::GS).base, 0x20000u);
}

class Virtual8086Test : public machine_test::BoundMachine {
protected:
    // Static because it supplies the base class's constructor argument, before this object's own
    // part exists.
    static machine::MachineOptions v86() {
        machine::MachineOptions options;
        options.virtual_8086 = true;
        return options;
    }
    Virtual8086Test() : BoundMachine(v86()) {}
};

TEST_F(Virtual8086Test, MachineStatusWordShowsProtectionAndCr0CannotBeWritten) {
    EXPECT_EQ(platform::read_msw() & 1, 1);
    EXPECT_THROW(platform::write_cr0(1), machine::MachineFault);
}

TEST_F(CpuTest, AnEmptyVectorFaultsNamingIt) {
    const std::string fault = fault_of([] { platform::raise_interrupt(0x60); });
    EXPECT_NE(fault.find("60h"), std::string::npos) << fault;
    EXPECT_TRUE(platform::interrupt_flag());  // the caller's flag is back
    // A hardware interrupt on an empty vector: IRQ 5 unmasked with nothing installed.
    platform::out8(0x21, 0x00);
    // IRQ 5 arrives at vector 08h + 5 = 0Dh. Raising it only leaves a request; the read that
    // follows is within limits and merely gives the CPU a chance to take the interrupt.
    m.pic().raise(5);
    EXPECT_NE(fault_of([] { platform::flat_read8(0); }).find("0Dh"), std::string::npos);
}

}  // namespace
