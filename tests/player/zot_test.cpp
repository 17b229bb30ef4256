/*
 * Runs the player's init, play and exit entries on an emulated PC and compares the status codes,
 * player and song variables, printed text and logged driver calls with expected values. A typical
 * test writes a module file, calls init, then play and exit, and looks at the machine between the
 * calls. The entries share global player and song state, so the loops reset or restart before a
 * case that needs a fresh start. The size arithmetic test needs no machine, and the last group
 * answers the setup dialog with a sound device and checks that device's driver.
 */
#include "engine/engine.h"
#include "machine/pit.h"
#include "output/sb.h"
#include "platform/program_memory.h"
#include "player/flat.h"
#include "tests/player/player_fixture.h"
#include "machine/gf1.h"
#include "platform/emulated/binding.h"

namespace zot::testing {
namespace {

using machine::Segment;

TEST_F(PlayerTest, WholeLoadWithNoSound) {
    write_module(small_module());
    ASSERT_EQ(init(), StatusOk);
    EXPECT_EQ(player.PlayerState, PlayerLoaded);
    EXPECT_EQ(loader_text(), LoadedText);
    // The host area starts a fixed 1 MB into the block, however little the patterns and samples
    // take up.
    EXPECT_EQ(host_area, player.ModuleBase + 1'048'576u);
    EXPECT_GE(player.ModuleBase, machine::Xms::FirstBlockAddress);
    // One pattern of 64 rows and 4 channels: P = 1280, so 1 + 146 + 3000 KB; a successful
    // reservation is allocate, lock, the A20 line opened, unlock and nothing else.
    EXPECT_EQ(xms_functions(), (std::vector<uint8_t>{XmsAllocate, XmsLock, XmsLocalEnableA20, XmsUnlock}));
    EXPECT_TRUE(machine().a20().open());
    EXPECT_EQ(machine().xms().log()[0].dx, 3147);
    EXPECT_EQ(player.ModuleBlockKb, 3147u);
    EXPECT_EQ(machine().dos().open_files(), 0);
    // 0x24800 is 149,504 bytes, the 146 KB that the block size counts ahead of the patterns. The
    // samples then follow the pattern bytes with no gap.
    EXPECT_EQ(player.PatternStart[0], player.ModuleBase + 0x24800);
    EXPECT_EQ(player.SampleBase, player.ModuleBase + 0x24800 + 1280);
    EXPECT_EQ(player.SampleBytes, 16u);
    EXPECT_EQ(player.Song.MsPerTick, 20);
    EXPECT_EQ(player.Song.TicksPerRow, 6);
}

TEST_F(PlayerTest, EntriesFollowTheStateTable) {
    write_module(small_module());
    // 99 is a value the call has to overwrite, so the zeros below come from the entry itself and
    // not from the initial values.
    uint16_t position = 99;
    uint8_t row = 99;
    platform::run_program(machine(), [&] { ZOT_get_position(position, row); });
    EXPECT_EQ(position, 0);
    EXPECT_EQ(row, 0);

    EXPECT_EQ(play(), StatusWrongState);
    EXPECT_EQ(exit(), StatusWrongState);
    ASSERT_EQ(init(), StatusOk);

    // Loaded: a second init does nothing at all (no dialog: the device stays as set here).
    const std::string printed = transcript.text;
    // A second init that got as far as the dialog would replace this 0. It is put back to the
    // no-sound device before the play further down.
    player.Config.Device = 0;
    EXPECT_EQ(init(), StatusWrongState);
    EXPECT_EQ(player.Config.Device, 0);
    EXPECT_EQ(transcript.text, printed);
    player.Config.Device = DeviceNoSound;
    // Exit before play releases nothing.
    EXPECT_EQ(exit(), StatusWrongState);
    EXPECT_EQ(xms_functions().size(), 4u);
    EXPECT_EQ(player.PlayerState, PlayerLoaded);

    ASSERT_EQ(play(), StatusOk);
    EXPECT_EQ(player.PlayerState, PlayerPlaying);
    EXPECT_EQ(play(), StatusWrongState);
    EXPECT_EQ(init(), StatusWrongState);

    ASSERT_EQ(exit(), StatusOk);
    EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
    // The load already unlocked the block, so exit adds just two calls: it gives back the A20
    // line, then frees the block. The entry at index 5 is that free, with the handle in DX.
    EXPECT_EQ(xms_functions(), (std::vector<uint8_t>{XmsAllocate, XmsLock, XmsLocalEnableA20, XmsUnlock,
                                                     XmsLocalDisableA20, XmsFree}));
    EXPECT_EQ(machine().xms().log()[5].dx, player.XmsHandle);
    EXPECT_FALSE(machine().a20().open());  // given back as the BIOS left it
    EXPECT_EQ(exit(), StatusWrongState);
    EXPECT_EQ(play(), StatusWrongState);
    // The two refused calls above come after the successful exit, so this ending also shows that
    // they printed nothing.
    EXPECT_TRUE(transcript.text.ends_with("\n\rZOT_exit: ready."));
}

TEST_F(PlayerTest, PlaySetsTheSongStateAndTheTimer) {
    tools::XmModule m = small_module();
    // Order 1 names the added 32-row pattern, so play(1) must select pattern 1. Starting at order
    // 0 would give pattern 0 and fail the checks.
    m.orders = {0, 1, 1};
    m.patterns.push_back(tools::XmPattern(32, 4));
    m.tempo = 3;
    m.bpm = 150;
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    // Read after init and before play, so it holds the vector that play must save and exit must
    // restore.
    const machine::InterruptVector bios_timer = machine().cpu().vector(0x08);

    ASSERT_EQ(play(1), StatusOk);
    EXPECT_EQ(song.OrderPosition, 1);
    EXPECT_EQ(song.CurrentPattern, 1);
    EXPECT_EQ(song.Row, 0);
    EXPECT_EQ(song.TickCountdown, 3);
    // The countdown is in timer interrupts of about 1 ms. A tick lasts 2500 / BPM ms, and 2500 /
    // 150 = 16.67 is cut to 16.
    EXPECT_EQ(song.InterruptCountdown, 16);
    EXPECT_EQ(gus.ActiveVoices, 4);
    EXPECT_EQ(song.Playing, 1);
    EXPECT_EQ(machine().cpu().vector(0x08), machine::InterruptVector{&TickScheduler});
    EXPECT_EQ(player.SavedTimerVector, (platform::InterruptVector{bios_timer.handler, bios_timer.firmware}));
    // The PIT runs at 1,193,182 Hz, so a divisor of 1193 gives about 1000 interrupts a second.
    // After exit the divisor is 65535, close to the BIOS rate of 18.2 a second.
    EXPECT_EQ(machine().pit().next_divisor(), 1193u);
    EXPECT_TRUE(machine().cpu().interrupt_flag());
    // No sound hooks nothing but the timer.
    for (uint8_t v : {0x0B, 0x0D, 0x0F}) EXPECT_EQ(machine().cpu().vector(v), machine::InterruptVector{});

    ASSERT_EQ(exit(), StatusOk);
    EXPECT_EQ(machine().cpu().vector(0x08), bios_timer);
    EXPECT_EQ(machine().pit().next_divisor(), 65535u);
    EXPECT_TRUE(machine().cpu().interrupt_flag());
    // The timer handler is gone before Playing would matter; exit leaves the flag alone.
    EXPECT_EQ(song.Playing, 1);
}

TEST_F(PlayerTest, StartPositionAtOrPastTheSongLengthStartsAtZero) {
    tools::XmModule m = small_module();
    m.orders = {0, 0};
    write_module(m);
    // The song has two orders, 0 and 1, so 2 is the first start past the end and 0xFFFF is the
    // largest value the 16-bit argument can hold.
    for (uint16_t start : {2, 3, 0xFFFF}) {
        reset_program_state();
        ASSERT_EQ(init(), StatusOk);
        ASSERT_EQ(play(start), StatusOk);
        EXPECT_EQ(song.OrderPosition, 0) << start;
        ASSERT_EQ(exit(), StatusOk);
    }
}

TEST_F(PlayerTest, FlatAddressingLeavesFourGigabyteLimitsInRealMode) {
    write_module(small_module());
    ASSERT_EQ(init(), StatusOk);
    const machine::Cpu& cpu = machine().cpu();
    EXPECT_FALSE(cpu.protected_mode());
    EXPECT_TRUE(cpu.interrupt_flag());
    // Real mode leaves a segment's cached limit as it was loaded in protected mode. Base 0 with a
    // 4 GB limit therefore lets 32-bit offsets reach the block above 1 MB. Selector 8 is the
    // second descriptor in the table.
    for (Segment s : {Segment::ES, Segment::FS, Segment::GS}) {
        EXPECT_EQ(cpu.segment(s).limit, 0xFFFFFFFFu);
        EXPECT_EQ(cpu.segment(s).base, 0u);
        EXPECT_EQ(cpu.segment(s).selector, 8);
    }
    const uint32_t table = platform::program_segment() * 16u + program_memory::DescriptorTable;
    EXPECT_EQ(cpu.gdt_base(), table);
    // A GDT limit is the size less one: two descriptors of 8 bytes give 15.
    EXPECT_EQ(cpu.gdt_limit(), 15);
    // The first 8 bytes are the required null descriptor. The second has base 0 and limit 0xFFFFF;
    // 0x92 marks a present, writable data segment, and the top bit of 0xCF counts the limit in 4
    // KB pages, which makes it 0xFFFFFFFF.
    EXPECT_EQ(flat_bytes(table, 16), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0}));
    const uint32_t pointer = platform::program_segment() * 16u + program_memory::DescriptorTablePointer;
    // The operand for loading the GDT register: a 16-bit limit of 15, then the table's linear
    // address, low byte first. The address lies in low memory, so its top byte is 0.
    EXPECT_EQ(flat_bytes(pointer, 6),
              (std::vector<uint8_t>{0x0F, 0, uint8_t(table), uint8_t(table >> 8), uint8_t(table >> 16), 0}));
}

TEST_F(PlayerTest, VirtualEightySixModeIsRefusedAfterTheDialog) {
    options.virtual_8086 = true;
    write_module(small_module());
    EXPECT_EQ(init(), StatusVirtual8086);
    EXPECT_EQ(player.Config.Device, DeviceNoSound);  // the dialog ran
    EXPECT_EQ(loader_text(), "");
    EXPECT_TRUE(xms_functions().empty());
    // A limit of 0xFFFF shows that the refusal came before the switch to flat segments.
    EXPECT_EQ(machine().cpu().segment(Segment::ES).limit, 0xFFFFu);
    EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
}

TEST_F(PlayerTest, MissingFileGivesTwoAfterTheFlatSwitch) {
    // No module is written here, so the open fails. By then the dialog has run and the segments
    // are flat, and the failure does not undo that.
    EXPECT_EQ(init(), StatusCannotOpen);
    EXPECT_EQ(player.Config.Device, DeviceNoSound);
    EXPECT_EQ(transcript.text.find("ZOT_"), std::string::npos);
    EXPECT_EQ(machine().cpu().segment(Segment::GS).limit, 0xFFFFFFFFu);
    EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
}

TEST_F(PlayerTest, XmsFailures) {
    write_module(small_module());
    struct Case {
        const char* what;
        machine::XmsOptions xms;
        uint16_t status;
        std::vector<uint8_t> calls;
    };
    const Case cases[] = {
        {"no driver", {false, false, false, false}, StatusNoXms, {}},
        {"allocate refused", {true, true, false, false}, StatusXmsAllocate, {XmsAllocate}},
        {"lock refused", {true, false, true, false}, StatusXmsLock, {XmsAllocate, XmsLock, XmsUnlock, XmsFree}},
        {"A20 refused", {true, false, false, true}, StatusXmsLock,
         {XmsAllocate, XmsLock, XmsLocalEnableA20, XmsUnlock, XmsFree}},
    };
    // The failing step decides how much is undone. After a refused allocation there is nothing to
    // release, while a refused lock or A20 request is followed by unlock and free. Those two share
    // one status, so the call list is what tells them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.xms = c.xms;
        restart();
        EXPECT_EQ(init(), c.status);
        EXPECT_EQ(xms_functions(), c.calls);
        // The pattern message appears even with no driver, so it is printed before the reservation
        // is tried.
        EXPECT_EQ(loader_text(), "\n\rZOT_patterns: ");
        EXPECT_EQ(machine().dos().open_files(), 0);
        EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
        EXPECT_FALSE(machine().a20().open());
        if (c.status == StatusXmsLock) {
            EXPECT_EQ(machine().xms().block(machine().xms().log()[0].dx), nullptr);
        }
    }
}

// The machine starts with the A20 gate closed, as a PC whose DOS is not loaded high, where
// every address with bit 20 set reaches the byte 1 MB below it. The player opens the line
// before it writes the block: nothing of the patterns or samples lands in low memory.
TEST_F(PlayerTest, TheModuleBlockIsWrittenThroughTheA20LineThePlayerOpened) {
    write_module(small_module());
    const uint32_t patterns = machine::Xms::FirstBlockAddress + 0x24800;  // the first block's pattern area
    // With the gate closed, address bit 20 reads as 0, so a write to the pattern area would land
    // exactly 0x100000 bytes lower.
    const uint32_t below = patterns - 0x100000;
    const uint32_t bytes = 1280 + 16;  // the pattern and the sample after it
    ASSERT_FALSE(machine().a20().open());
    // Fills the bytes that misdirected writes would hit with a marker. This has to happen before
    // init, so that any change to them comes from the load.
    for (uint32_t k = 0; k < bytes; ++k) machine().memory().write8(below + k, 0xA5);
    ASSERT_EQ(init(), StatusOk);
    // The marker range was worked out from this address. If the block lay elsewhere, the check
    // below would watch the wrong bytes, so the test stops here.
    ASSERT_EQ(player.PatternStart[0], patterns);
    EXPECT_EQ(flat_bytes(patterns, 2), (std::vector<uint8_t>{49, 1}));  // the first cell's note and instrument
    for (uint32_t k = 0; k < bytes; ++k)
        ASSERT_EQ(flat(below + k), 0xA5) << "the byte at 0x" << std::hex << below + k << ", 1 MB below the block's";
    // One enable is still outstanding while the module is loaded; exit is what gives it back.
    EXPECT_EQ(machine().xms().a20_local_count(), 1u);
}

TEST_F(PlayerTest, RequestsOfSixtyFourMegabytesOrMoreAreRefusedWithoutAsking) {
    write_module(small_module());  // P = 1280: 1 + 146 + H KB
    // 1 + 146 + 65,389 = 65,536 KB, one more than the 16-bit size in DX can carry. Cut to 16 bits
    // it would ask for 0 KB, so the request must be refused before the driver is called.
    EXPECT_EQ(init(65536 - 147), StatusXmsAllocate);
    EXPECT_TRUE(xms_functions().empty());
    EXPECT_EQ(init(0xFFFFFFFF), StatusXmsAllocate);
    EXPECT_TRUE(xms_functions().empty());
    // 65,535 KB fits the count; the 16 MB machine's driver refuses it.
    EXPECT_EQ(init(65535 - 147), StatusXmsAllocate);
    ASSERT_EQ(xms_functions(), std::vector<uint8_t>{XmsAllocate});
    EXPECT_EQ(machine().xms().log()[0].dx, 65535);
}

TEST(ModuleBlock, SizeArithmetic) {
    struct Case {
        uint32_t pattern_bytes, host_kb, kb;
    };
    // Pattern bytes are cut down to whole KB: 1023 adds 0, 1024 adds 1 and 2047 still adds 1. The
    // 146 KB and the host's share are then added, and a sum too large for 32 bits stays at the
    // maximum.
    const Case cases[] = {
        {25'600, 3000, 3171},  // 10 patterns of 64 rows with 8 channels
        {1023, 3000, 3146},
        {1024, 3000, 3147},
        {0, 0, 146},
        {2047, 0, 147},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // no wrap to a small block
    };
    for (const Case& c : cases) EXPECT_EQ(module_block_kb(c.pattern_bytes, c.host_kb), c.kb) << c.pattern_bytes;

    // Patterns and samples end at 1 MB at the most, and inside the block.
    EXPECT_TRUE(module_regions_fit(1280, 1'048'576 - 0x24800 - 1280, 3147));
    // One sample byte more than the case above, which ends exactly at 1 MB.
    EXPECT_FALSE(module_regions_fit(1280, 1'048'576 - 0x24800 - 1279, 3147));
    // 146 KB plus 1024 bytes fills a 147 KB block exactly. One pattern byte more, in the next
    // case, no longer fits.
    EXPECT_TRUE(module_regions_fit(1024, 0, 147));
    EXPECT_FALSE(module_regions_fit(1025, 0, 147));
    EXPECT_FALSE(module_regions_fit(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
}

TEST_F(PlayerTest, TenPatternsOfEightChannelsAskForThirtyOneSeventyOneKilobytes) {
    tools::XmModule m = small_module();
    m.channels = 8;
    // A cell takes 5 bytes, so a pattern is 64 x 8 x 5 = 2560 bytes and ten make 25,600, or 25 KB.
    // The request is 25 + 146 + 3000 = 3171 KB.
    m.patterns.assign(10, tools::XmPattern(64, 8));
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    EXPECT_EQ(machine().xms().log()[0].dx, 3171);
    EXPECT_EQ(player.SampleBase - player.ModuleBase, 149'504u + 25'600u);
    EXPECT_EQ(host_area - player.ModuleBase, 1'048'576u);
}

// Device tests: the setup dialog takes the keys for the device, and the drivers answer.
class DevicePlayerTest : public PlayerTest {};

TEST_F(DevicePlayerTest, MissingCardGivesElevenWithTheFileClosed) {
    write_module(small_module());
    for (uint8_t device : {uint8_t{DeviceUltraSound}, uint8_t{DeviceSb44Mono}}) {
        // Both cards are absent in both cases, so neither device can be found through the other
        // card.
        options.gus.present = false;
        options.sb.present = false;
        restart();
        const uint16_t status = init(ShowRequestKb, device);
        // Checked before the status, so that keys the dialog took differently are not mistaken for
        // a driver failure.
        ASSERT_EQ(player.Config.Device, device) << "the dialog's answer";
        EXPECT_EQ(status, StatusDeviceNotFound);
        EXPECT_EQ(transcript.text.find("ZOT_"), std::string::npos);
        EXPECT_EQ(machine().dos().open_files(), 0);
        EXPECT_TRUE(xms_functions().empty());
    }
}

TEST_F(DevicePlayerTest, SoundBlasterHooksItsIrqAndExitMasksIt) {
    write_module(small_module());
    const uint16_t status = init(ShowRequestKb, DeviceSb22Srnd);
    ASSERT_EQ(player.Config.Device, DeviceSb22Srnd) << "the dialog's answer";
    ASSERT_EQ(status, StatusOk);
    EXPECT_EQ(driver, &Sb22SrndDriver);
    EXPECT_EQ(loader_text(), LoadedText);
    EXPECT_EQ(player.Config.SbIrq, 7);
    // IRQ 7 arrives at vector 0x08 + 7 = 0x0F, so this is the entry that play replaces and exit
    // puts back.
    const machine::InterruptVector before = machine().cpu().vector(0x0F);
    ASSERT_EQ(play(), StatusOk);
    EXPECT_EQ(machine().cpu().vector(0x0F), machine::InterruptVector{&sb_block_done});
    EXPECT_EQ(player.SavedSbVector, (platform::InterruptVector{before.handler, before.firmware}));
    ASSERT_EQ(exit(), StatusOk);
    EXPECT_EQ(machine().cpu().vector(0x0F), before);
    // Port 0x21 holds the first interrupt controller's mask, where bit 7 stands for IRQ 7; a set
    // bit blocks the line.
    EXPECT_EQ(machine().bus().read8(0x21) & 0x80, 0x80);
}

TEST_F(DevicePlayerTest, UltraSoundUploadFollowsTheLoad) {
    write_module(small_module());
    const uint16_t status = init(ShowRequestKb, DeviceUltraSound);
    ASSERT_EQ(player.Config.Device, DeviceUltraSound) << "the dialog's answer";
    ASSERT_EQ(status, StatusOk);
    EXPECT_EQ(driver, &UltraSoundDriver);
    EXPECT_TRUE(loader_text().starts_with(std::string(LoadedText) + "\n\rZOT_smp_to_gus:"));
    EXPECT_TRUE(loader_text().ends_with("loaded"));
}

// Only what does not fit is refused: samples that fill the card to its last byte load.
TEST_F(DevicePlayerTest, SamplesLargerThanTheUltraSoundsMemoryAreRefused) {
    const struct {
        uint32_t card_kb;
        uint32_t sample_bytes;  // all samples together (the small module's 16 and one more)
        uint16_t status;
    } cases[] = {{256, 300 * 1024, StatusOutsideLimits},
                 {256, 256 * 1024 + 1, StatusOutsideLimits},
                 {256, 256 * 1024, StatusOk},
                 {512, 300 * 1024, StatusOk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.card_kb) + " KB, " + std::to_string(c.sample_bytes) + " bytes");
        tools::XmModule m = small_module();
        tools::XmInstrument big;
        tools::XmSample sample;
        // The small module already brings 16 sample bytes, so the added sample supplies the rest
        // and the total is exactly sample_bytes.
        std::vector<int8_t> values(c.sample_bytes - 16, 1);
        // The last byte differs from the fill of 1, so finding it at the end of card memory shows
        // that the upload reached the final byte. For 256 KB that is offset 262,143.
        values.back() = 0x5A;
        sample.set_8bit(values);
        // push_back stores a copy, so the sample must be filled before it goes into the
        // instrument, and the instrument before it goes into the module.
        big.samples.push_back(sample);
        m.instruments.push_back(big);
        options.gus.dram_kb = c.card_kb;
        restart();
        write_module(m);
        EXPECT_EQ(init(ShowRequestKb, DeviceUltraSound), c.status);
        if (c.status != StatusOk) {
            // An oversized module is turned away before any XMS call, so there is no block to
            // free, and the file is closed again.
            EXPECT_EQ(machine().dos().open_files(), 0);
            EXPECT_TRUE(xms_functions().empty());
        } else {
            EXPECT_EQ(machine().find_device<machine::Gf1>()->dram_byte(c.sample_bytes - 1), 0x5A);
        }
    }
}

}  // namespace
}  // namespace zot::testing
