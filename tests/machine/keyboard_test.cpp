#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/bios.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "tests/machine/machine_fixture.h"

namespace {

using machine::Keyboard;

class KeyboardTest : public machine_test::BoundMachine {
protected:
    // Lets the machine run until the keyboard has nothing left to deliver, then takes
    // every key out of the BIOS buffer.
    std::vector<uint16_t> keys_after(const std::vector<uint8_t>& bytes) {
        m.keyboard().queue_scan_codes(bytes);
        m.run_until(m.now() + 100 * machine::UnitsPerMillisecond);
        std::vector<uint16_t> keys;
        while (m.bios().key_available()) keys.push_back(m.bios().pop_key());
        return keys;
    }
};

TEST_F(KeyboardTest, ScanCodesBecomeBiosKeys) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> keys;
    };
    const Case cases[] = {
        {"letter", {0x1E, 0x9E}, {0x1E61}},
        {"shifted letter", {0x2A, 0x1E, 0x9E, 0xAA, 0x1E}, {0x1E41, 0x1E61}},
        {"digit and Enter", {0x02, 0x1C}, {0x0231, 0x1C0D}},
        {"Esc", {0x01, 0x81}, {0x011B}},
        {"grey arrows (E0)", {0xE0, 0x4B, 0xE0, 0xCB, 0xE0, 0x4D, 0xE0, 0x48, 0xE0, 0x50}, {0x4B00, 0x4D00, 0x4800, 0x5000}},
        {"keypad 4 and 6 with Num Lock", {0x4B, 0xCB, 0x4D, 0xCD}, {0x4B34, 0x4D36}},
        {"keypad Enter", {0xE0, 0x1C, 0xE0, 0x9C}, {0x1C0D}},
        {"break codes alone", {0x9E, 0xCB, 0x81}, {}},
        {"fake shift around an arrow", {0xE0, 0x2A, 0xE0, 0x4B, 0xE0, 0xCB, 0xE0, 0xAA}, {0x4B00}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_after(c.bytes), c.keys) << c.what;
}

TEST_F(KeyboardTest, NumLockToggleTurnsTheKeypadIntoCursorKeys) {
    EXPECT_EQ(m.memory().read8(machine::BdaShiftFlags) & machine::ShiftNumLock, machine::ShiftNumLock);
    EXPECT_EQ(keys_after({0x45, 0xC5, 0x4B, 0xCB}), (std::vector<uint16_t>{0x4B00}));
}

TEST_F(KeyboardTest, EachByteComesWithItsOwnInterruptAndTheHandlerAcknowledges) {
    keys_after({0x1E, 0x9E, 0x30, 0xB0});
    EXPECT_EQ(m.keyboard().acknowledgements(), 4u);
    EXPECT_FALSE(m.keyboard().input_pending());
    EXPECT_EQ(m.pic().isr(), 0);
}

TEST_F(KeyboardTest, NextByteArrivesOnlyAfterThePreviousWasRead) {
    platform::cli();
    m.keyboard().queue_scan_codes({0x01, 0x81});
    m.run_until(m.now() + 50 * machine::UnitsPerMillisecond);
    EXPECT_EQ(m.bus().read8(0x60), 0x01);
    m.run_until(m.now() + 50 * machine::UnitsPerMillisecond);
    EXPECT_EQ(m.bus().read8(0x60), 0x81);
}

TEST_F(KeyboardTest, WaitForKeyAsksTheHookAndReturnsScanAndCharacter) {
    int asked = 0;
    m.keyboard().set_wait_for_key([&] {
        ++asked;
        m.keyboard().press_scan_codes(Keyboard::key_stroke(0x4D, true), m.now() + machine::UnitsPerMillisecond);
    });
    EXPECT_EQ(platform::bios_wait_key(), 0x4D00);
    EXPECT_EQ(asked, 1);
}

// A hook that lets the machine run on, interrupts and all (as a front end does while
// someone is yet to type): the key goes through the keyboard handler into the buffer
// before the hook returns, and nothing is pending any more. The wait takes that key.
TEST_F(KeyboardTest, WaitForKeyTakesAKeyThatReachedTheBufferDuringTheHook) {
    int asked = 0;
    m.keyboard().set_wait_for_key([&] {
        ++asked;
        m.keyboard().queue_scan_codes(Keyboard::key_stroke(0x1C));
        m.run_until(m.now() + 20 * machine::UnitsPerMillisecond);
        EXPECT_FALSE(m.keyboard().input_pending());
        EXPECT_TRUE(m.bios().key_available());
    });
    EXPECT_EQ(platform::bios_wait_key(), 0x1C0D);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(m.bios().key_available());
}

TEST_F(KeyboardTest, WaitingForAKeyThatCannotComeIsAFault) {
    try {
        platform::bios_wait_key();
        FAIL() << "no fault";
    } catch (const machine::MachineFault& fault) {
        EXPECT_EQ(std::string(fault.what()), "the program waits for a key and none will come");
    }
}

// A program's own keyboard handler that swallows every key: the BIOS buffer stays
// empty and the wait ends in the fault once the keyboard has nothing more.
void swallowing_handler() {
    platform::in8(0x60);
    platform::out8(0x20, 0x20);
}

TEST_F(KeyboardTest, KeysTakenByAnotherHandlerNeverReachTheBuffer) {
    platform::dos_set_vector(0x09, {&swallowing_handler});
    m.keyboard().queue_scan_codes(Keyboard::key_stroke(0x1C));
    EXPECT_THROW(platform::bios_wait_key(), machine::MachineFault);
}

}  // namespace
