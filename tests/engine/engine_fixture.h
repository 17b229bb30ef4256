// A small song in a virtual PC's memory for the engine tests: one pattern area below
// 64 KB (reachable before the switch to flat addressing), cells written straight into
// RAM, the engine run on the machine.
#pragma once

#include "engine/engine.h"
#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/machine.h"
#include "platform/emulated/binding.h"

#include <gtest/gtest.h>

#include <functional>

namespace zot::testing {

struct Cell {
    uint8_t note = 0xFF;
    uint8_t instrument = 0xFF;
    uint8_t volume = 0xFF;
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

class EngineTest : public ::testing::Test {
protected:
    static constexpr uint32_t PatternArea = 0x8000;

    void SetUp() override {
        reset_program_state();
        build_frequency_table();
        player.Config.Device = DeviceNoSound;
        player.Song.ChannelCount = 1;
        player.Song.TicksPerRow = 6;
        player.Song.MsPerTick = 1;
    }

    // Patterns of `rows` rows each, back to back; order position i plays pattern i.
    void song_of(uint16_t length, uint16_t rows, uint16_t channel_count = 1) {
        player.Song.SongLength = length;
        player.Song.PatternCount = length;
        player.Song.ChannelCount = channel_count;
        uint32_t address = PatternArea;
        for (uint16_t p = 0; p < length; ++p) {
            player.OrderTable[p] = uint8_t(p);
            player.PatternRows[p] = rows;
            player.PatternStart[p] = address;
            for (uint32_t i = 0; i < uint32_t(rows) * channel_count; ++i) put(address + i * 5, Cell{});
            address += uint32_t(rows) * channel_count * 5;
        }
    }
    void put(uint32_t address, const Cell& cell) {
        machine.memory().write8(address + 0, cell.note);
        machine.memory().write8(address + 1, cell.instrument);
        machine.memory().write8(address + 2, cell.volume);
        machine.memory().write8(address + 3, cell.effect);
        machine.memory().write8(address + 4, cell.parameter);
    }
    void set_cell(uint8_t pattern, uint8_t row, uint8_t channel, const Cell& cell) {
        put(player.PatternStart[pattern] + (uint32_t(row) * player.Song.ChannelCount + channel) * 5, cell);
    }
    // What ZOT_play leaves: the song position, both countdowns reloaded, Playing set.
    void start_at(uint16_t order) {
        song.OrderPosition = order;
        song.CurrentPattern = player.OrderTable[order];
        song.Row = 0;
        song.TickCountdown = player.Song.TicksPerRow;
        song.InterruptCountdown = player.Song.MsPerTick;
        song.Playing = 1;
    }
    void run(const std::function<void()>& body) { platform::run_program(machine, body); }
    void interrupts(int n) {
        run([&] {
            for (int i = 0; i < n; ++i) TickScheduler();
        });
    }
    void read_rows(int n) {
        run([&] {
            for (int i = 0; i < n; ++i) RowReader();
        });
    }
    static uint32_t entry(int index) { return FrequencyTable.Entries[index]; }

    machine::Machine machine;
};

}  // namespace zot::testing
