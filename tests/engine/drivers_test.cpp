// What the engine hands to the output drivers: the row's voices through update_voices,
// the per-tick volume and frequency through the UltraSound's registers, the mixer's
// turn on every interrupt for the Sound Blaster kinds.
#include "machine/io_bus.h"
#include "tests/engine/engine_fixture.h"

#include <vector>

namespace zot::testing {
namespace {

// Stands on the UltraSound's voice-select, register-select and data ports and records
// every register write as (voice, register, value).
class Gf1RegisterLog : public machine::PortDevice {
public:
    struct Write {
        uint8_t voice, reg;
        uint16_t value;
        bool operator==(const Write&) const = default;
    };
    explicit Gf1RegisterLog(uint16_t base) : base_(base) {}
    uint8_t read8(uint16_t) override { return 0; }
    void write8(uint16_t port, uint8_t value) override {
        if (port == base_ + 0x102) voice_ = value;
        else if (port == base_ + 0x103) reg_ = value;
        else if (port == base_ + 0x105) writes.push_back({voice_, reg_, value});
    }
    void write16(uint16_t port, uint16_t value) override {
        if (port == base_ + 0x104) writes.push_back({voice_, reg_, value});
        else PortDevice::write16(port, value);
    }
    std::vector<Write> writes;

private:
    uint16_t base_;
    uint8_t voice_ = 0, reg_ = 0;
};

class DriversTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        song_of(1, 64, 2);
        start_at(0);
    }
};

TEST_F(DriversTest, UltraSoundHearsTheVolumeAndPitchOfEveryEffectTick) {
    player.Config.Device = DeviceUltraSound;
    driver = &UltraSoundDriver;
    player.Config.BasePort = 0x240;
    gus.ActiveVoices = 2;  // the card runs 14 voices at 44100 Hz
    Gf1RegisterLog log(0x240);
    machine.bus().take_over(0x342, 4, &log);
    set_cell(0, 0, 0, {0xFF, 0xFF, 0x50, 0xA, 0x01});  // volume 252, slide down by 4
    set_cell(0, 0, 1, {49, 0xFF, 0xFF, 0x1, 0x02});    // C-4, slide up by 8
    interrupts(6);
    EXPECT_FALSE(log.writes.empty());  // the row went to gus_voice_update
    log.writes.clear();
    interrupts(1);
    // 248 -> exponent 7 + 8, mantissa (248 - 128) * 32; C-4 + 8/64: 8423 Hz, 8423 * 1024 / 44100.
    const std::vector<Gf1RegisterLog::Write> expected = {{0, 0x09, 0xFF00}, {1, 0x01, 195}};
    EXPECT_EQ(log.writes, expected);
}

TEST(OutputDriver, EachDialogDeviceHasItsTableAndAnyOtherValuePlaysNothing) {
    EXPECT_EQ(&output_driver(DeviceUltraSound), &UltraSoundDriver);
    EXPECT_EQ(&output_driver(DeviceSb44Mono), &Sb44MonoDriver);
    EXPECT_EQ(&output_driver(DeviceSb22Srnd), &Sb22SrndDriver);
    for (uint8_t device : {0, 4, 5, 255}) EXPECT_EQ(&output_driver(device), &NoSoundDriver) << int(device);
}

TEST_F(DriversTest, RowGoesToTheSelectedDriver) {
    struct Case { uint8_t device; uint32_t mix_step; };
    const Case cases[] = {{DeviceSb44Mono, 8363}, {DeviceSb22Srnd, 8363}, {DeviceNoSound, 0}};
    for (const Case& c : cases) {
        SetUp();
        player.Config.Device = c.device;
        driver = &output_driver(c.device);
        set_cell(0, 0, 0, {49, 1});
        interrupts(6);
        EXPECT_EQ(channels.Step[0], 8363u) << int(c.device);
        EXPECT_EQ(mix.MixStep[0], c.mix_step) << int(c.device);  // sb_voice_update took the step
    }
}

TEST_F(DriversTest, MixerFillsOnEveryInterruptForTheSoundBlasterOnly) {
    struct Case { uint8_t device; bool filled; };
    const Case cases[] = {{DeviceSb44Mono, true}, {DeviceSb22Srnd, true}, {DeviceNoSound, false}, {DeviceUltraSound, false}};
    for (const Case& c : cases) {
        SetUp();
        player.Config.Device = c.device;
        driver = &output_driver(c.device);
        player.Config.BasePort = 0x240;
        mix.MixRate = 43478;
        mix.DmaFlags = FillPending;
        interrupts(1);  // not a tick: only the mixer's turn
        EXPECT_EQ((mix.DmaFlags & FillPending) == 0, c.filled) << int(c.device);
    }
}

class PortLog : public machine::PortDevice {
public:
    uint8_t read8(uint16_t) override { return 0; }
    void write8(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

TEST_F(DriversTest, EveryInterruptEndsWithOneEndOfInterrupt) {
    PortLog pic;
    machine.bus().take_over(0x20, 1, &pic);
    interrupts(6);  // five plain ticks and a row tick
    song.Playing = 0;
    interrupts(1);
    const std::vector<std::pair<uint16_t, uint8_t>> expected(7, {uint16_t(0x20), uint8_t(0x20)});
    EXPECT_EQ(pic.writes, expected);
}

}  // namespace
}  // namespace zot::testing
