// The A20 gate: closed at start, addresses wrap at 1 MB while it is; the XMS driver's
// global and local enables and disables drive it with a count of the local ones.
#include <gtest/gtest.h>

#include <vector>

#include "machine/xms.h"
#include "tests/machine/machine_fixture.h"

namespace {

struct Answer {
    uint16_t ax;
    uint8_t bl;
};

Answer call(uint8_t function) {
    platform::XmsRegisters r;
    r.ax = static_cast<uint16_t>(function << 8);
    platform::xms_call(platform::multiplex_xms_entry(), r);
    return {r.ax, static_cast<uint8_t>(r.bx)};
}

TEST(A20Gate, ClosedAtStartAddressesWrapAtOneMegabyteUntilTheDriverOpensIt) {
    machine::Machine m;
    platform::ScopedBinding binding(m);
    machine_test::enter_flat_mode();
    EXPECT_FALSE(m.a20().open());
    EXPECT_EQ(call(0x07).ax, 0);  // query: closed

    // Closed: bit 20 is held low, on the inline path's limits and past them alike.
    platform::flat_write8(0x110000, 0x5A);
    EXPECT_EQ(m.memory().read8(0x010000), 0x5A);
    EXPECT_EQ(m.memory().read8(0x110000), 0x00);
    platform::flat_write32(0x3FFFFE, 0x44332211);  // 0x3FFFFE-F land at 0x2FFFFE-F; 0x400000 stays
    EXPECT_EQ(m.memory().read16(0x2FFFFE), 0x2211);
    EXPECT_EQ(m.memory().read16(0x400000), 0x4433);
    platform::flat_write32(0x0FFFFE, 0xDDCCBBAA);  // straddles the wrap: the top half lands at 0
    EXPECT_EQ(m.memory().read16(0x0FFFFE), 0xBBAA);
    EXPECT_EQ(m.memory().read16(0x000000), 0xDDCC);
    EXPECT_EQ(platform::flat_read16(0x1FFFFF), 0x00BB);  // 0x0FFFFF, then 0x200000 (bit 20 clear)
    EXPECT_EQ(platform::flat_read32(0x100000), 0x0000DDCCu);

    ASSERT_EQ(call(0x05).ax, 1);  // local enable
    EXPECT_TRUE(m.a20().open());
    EXPECT_EQ(call(0x07).ax, 1);
    platform::flat_write8(0x110000, 0xA5);
    EXPECT_EQ(m.memory().read8(0x110000), 0xA5);
    EXPECT_EQ(m.memory().read8(0x010000), 0x5A);
    EXPECT_EQ(platform::flat_read8(0x010000), 0x5A);

    ASSERT_EQ(call(0x06).ax, 1);  // local disable: closed again
    EXPECT_EQ(platform::flat_read8(0x110000), 0x5A);
}

TEST(A20Gate, EnablesAndDisablesAsXmsDriversCountThem) {
    struct Step {
        uint8_t function;
        uint16_t ax;
        uint8_t bl;
        bool open;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool refuse = false;
    };
    const Case cases[] = {
        {"local enables nest: the line stays open until the last is cancelled",
         {{0x05, 1, 0, true}, {0x05, 1, 0, true}, {0x06, 0, 0x94, true}, {0x06, 1, 0, false}}},
        {"a local disable with none outstanding leaves it closed", {{0x06, 1, 0, false}, {0x05, 1, 0, true}}},
        {"global enable and disable", {{0x03, 1, 0, true}, {0x03, 1, 0, true}, {0x04, 1, 0, false}}},
        {"a global disable leaves the local enables' line open",
         {{0x05, 1, 0, true}, {0x03, 1, 0, true}, {0x04, 0, 0x94, true}, {0x06, 1, 0, false}}},
        {"a local disable leaves the global enable's line open",
         {{0x03, 1, 0, true}, {0x05, 1, 0, true}, {0x06, 0, 0x94, true}, {0x04, 1, 0, false}}},
        {"a driver that cannot switch the line", {{0x05, 0, 0x82, false}, {0x03, 0, 0x82, false}, {0x06, 1, 0, false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::MachineOptions options;
        options.xms.refuse_a20 = c.refuse;
        machine::Machine m(options);
        platform::ScopedBinding binding(m);
        for (const Step& s : c.steps) {
            const Answer a = call(s.function);
            EXPECT_EQ(a.ax, s.ax) << int(s.function);
            if (a.ax == 0) {
                EXPECT_EQ(a.bl, s.bl) << int(s.function);
            }
            EXPECT_EQ(m.a20().open(), s.open) << int(s.function);
            EXPECT_EQ(call(0x07).ax, s.open ? 1 : 0) << int(s.function);
        }
    }
}

}  // namespace
