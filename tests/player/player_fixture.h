// A virtual PC with a module file in its DOS folder, for the player's entry and loader
// tests. The setup dialog is answered through the keyboard.
#pragma once

#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/xms.h"
#include "player/zot.h"
#include "tools/xm_writer.h"
#include "platform/emulated/binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace zot::testing {

class PlayerTranscript : public machine::ConsoleSink {
public:
    void console_byte(uint8_t byte) override { text += static_cast<char>(byte); }
    std::string text;
};

// XMS function numbers as the driver log shows them.
inline constexpr uint8_t XmsLocalEnableA20 = 0x05;
inline constexpr uint8_t XmsLocalDisableA20 = 0x06;
inline constexpr uint8_t XmsAllocate = 0x09;
inline constexpr uint8_t XmsFree = 0x0A;
inline constexpr uint8_t XmsLock = 0x0C;
inline constexpr uint8_t XmsUnlock = 0x0D;

inline constexpr char ModuleName[] = "SONG.XM";
inline constexpr uint32_t ShowRequestKb = 3000;

// A module the player loads: 4 channels, one pattern of 64 rows with one note, one
// instrument with a 16-byte sample.
inline tools::XmModule small_module() {
    tools::XmModule m;
    m.channels = 4;
    m.orders = {0};
    tools::XmPattern p(64, 4);
    p.at(0, 0) = {49, 1, 0, 0, 0};
    m.patterns = {p};
    tools::XmInstrument ins;
    tools::XmSample s;
    s.set_8bit({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 127, -128, -1});
    ins.samples = {s};
    m.instruments = {ins};
    return m;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_program_state();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 (std::string("kadmo_player_") + info->test_suite_name() + "_" + info->name() + "_" +
                  std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        options.dos_root = folder.string();
    }
    void TearDown() override {
        machine_.reset();
        std::filesystem::remove_all(folder);
    }

    // A new machine and a fresh program, as for another run of the DOS executable.
    void restart() {
        machine_.reset();
        transcript.text.clear();
        reset_program_state();
    }

    machine::Machine& machine() {
        if (!machine_) {
            machine_ = std::make_unique<machine::Machine>(options);
            machine_->set_console_sink(&transcript);
        }
        return *machine_;
    }

    void write_module(const tools::XmModule& m) { write_bytes(tools::build_xm(m)); }
    void write_bytes(const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder / ModuleName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Keys for the setup dialog: the device (1..4), the base port's digit, the IRQ.
    void answer_dialog(uint8_t device, int port_digit = 2, int irq = 7) {
        std::vector<uint8_t> keys;
        auto press = [&](uint8_t scan, bool extended) {
            const auto k = machine::Keyboard::key_stroke(scan, extended);
            keys.insert(keys.end(), k.begin(), k.end());
        };
        const uint8_t right = 0x4D, left = 0x4B, enter = 0x1C;
        for (int i = 1; i < device; ++i) press(right, true);
        press(enter, false);
        if (device != DeviceNoSound) {
            for (int d = 2; d < port_digit; ++d) press(right, true);
            for (int d = 2; d > port_digit; --d) press(left, true);
            press(enter, false);
        }
        if (device == DeviceSb44Mono || device == DeviceSb22Srnd) {
            for (int q = 7; q > irq; q -= 2) press(left, true);
            press(enter, false);
        }
        machine().keyboard().queue_scan_codes(keys);
    }

    // ZOT_init with the dialog answered for `device` at the machine's card settings.
    uint16_t init(uint32_t request_kb = ShowRequestKb, uint8_t device = DeviceNoSound) {
        const uint16_t port = device == DeviceUltraSound ? options.gus.base_port : options.sb.base_port;
        answer_dialog(device, (port - 0x200) / 16, options.sb.irq);
        uint16_t status = 0xFFFF;
        host_area = 0;
        platform::run_program(machine(), [&] { status = ZOT_init(ModuleName, request_kb, host_area); });
        return status;
    }
    uint16_t play(uint16_t start = 0) {
        uint16_t status = 0xFFFF;
        platform::run_program(machine(), [&] { status = ZOT_play(start); });
        return status;
    }
    uint16_t exit() {
        uint16_t status = 0xFFFF;
        platform::run_program(machine(), [&] { status = ZOT_exit(); });
        return status;
    }

    // What the loader printed, from its first label on (the dialog's box comes before).
    std::string loader_text() const {
        const auto at = transcript.text.find("\n\rZOT_patterns: ");
        return at == std::string::npos ? std::string() : transcript.text.substr(at);
    }
    std::vector<uint8_t> xms_functions() { return machine().xms().functions_called(); }
    uint8_t flat(uint32_t address) { return machine().memory().read8(address); }
    std::vector<uint8_t> flat_bytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(flat(address + i));
        return out;
    }
    // The 5 bytes of a stored PatternCell.
    std::vector<uint8_t> cell(uint16_t pattern, uint16_t row, uint16_t channel) {
        return flat_bytes(player.PatternStart[pattern] + (uint32_t{row} * player.Song.ChannelCount + channel) * 5, 5);
    }

    std::filesystem::path folder;
    machine::MachineOptions options;
    PlayerTranscript transcript;
    uint32_t host_area = 0;

private:
    std::unique_ptr<machine::Machine> machine_;
};

inline constexpr char LoadedText[] = "\n\rZOT_patterns: loaded\n\rZOT_instruments: loaded";

}  // namespace zot::testing
