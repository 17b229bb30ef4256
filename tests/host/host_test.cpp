// The whole program on the virtual PC: title, dialog, start-up, the picture show that
// follows the song, Esc, shutdown.
#include "host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "tools/rlz_codec.h"
#include "tools/show_pictures.h"
#include "tools/xm_writer.h"
#include "tests/player/player_fixture.h"
#include "platform/emulated/binding.h"

namespace zot {
namespace {

using machine::UnitsPerMillisecond;

constexpr uint8_t PixelBase = 64;  // picture n's pixels are all PixelBase + n

// Picture n: every palette component n * 4 (so the DAC holds n after an upload), every
// pixel PixelBase + n.
std::vector<uint8_t> marked_picture(int n) {
    std::vector<uint8_t> record(tools::PictureRecordSize, 0);
    std::fill(record.begin() + 5, record.begin() + 5 + 768, static_cast<uint8_t>(n * 4));
    std::fill(record.begin() + 5 + 768, record.end(), static_cast<uint8_t>(PixelBase + n));
    return record;
}

// A song of `orders` positions, each playing one pattern of `rows` empty rows, at 60 ms
// a row (speed 6, 250 BPM: 10 ms a tick).
tools::XmModule song_of(uint16_t orders, uint16_t rows) {
    tools::XmModule m;
    m.channels = 2;
    m.tempo = 6;
    m.bpm = 250;
    m.orders.assign(orders, 0);
    tools::XmPattern p(rows, 2);
    p.at(0, 0) = {49, 1, 0, 0, 0};
    m.patterns = {p};
    tools::XmInstrument ins;
    tools::XmSample s;
    s.set_8bit({0, 20, 40, 20, 0, -20, -40, -20});
    ins.samples = {s};
    m.instruments = {ins};
    return m;
}

// What the display showed at one refresh in mode 13h.
struct Frame {
    machine::Ticks at;
    int picture;  // from the first pixel the copy writes (the bottom right one); -1 black
    int palette;  // DAC entry 0's red
    uint16_t position;
};

class HostTest : public testing::PlayerTest, public machine::VideoSink {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        machine().set_video_sink(this);
        for (int v = 0; v < 256; ++v) bios_vectors[v] = machine().cpu().vector(static_cast<uint8_t>(v));
    }

    void write_show(const tools::XmModule& song) {
        tools::write_xm_file(song, folder / "szia_any.uuu");
        std::filesystem::create_directories(folder / "data");
        const auto& names = tools::show_picture_names();
        for (int n = 0; n < 33; ++n) {
            std::vector<uint8_t> file;
            std::string error;
            ASSERT_TRUE(tools::rlz_encode(marked_picture(n), 1, std::nullopt, file, error)) << error;
            std::ofstream out(folder / "data" / names[n], std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
    }

    machine::Machine& m() { return machine(); }

    int run() {
        answer_dialog(DeviceNoSound);
        return platform::run_program(m(), [] {
            reset_program_state();
            host_main();
        });
    }

    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        if (at > limit) throw machine::RunStopped{};
        if (vga.mode != machine::Vga::Mode13h) return;
        const uint8_t pixel = vga.pixels[machine::FrameBufferBytes - 1];
        frames.push_back({at, pixel == 0 ? -1 : pixel - PixelBase, vga.dac[0], song.OrderPosition});
        if (m().cpu().vector(0x09) == bios_vectors[0x09] || m().cpu().vector(0x1C) == bios_vectors[0x1C])
            handlers_missing = true;
        if (on_frame) on_frame(frames.back());
    }

    // The pictures shown, each run of the same picture counted once.
    std::vector<int> pictures_shown() const {
        std::vector<int> out;
        for (const Frame& f : frames)
            if (f.picture >= 0 && (out.empty() || out.back() != f.picture)) out.push_back(f.picture);
        return out;
    }

    // The frame buffer holds one whole picture: its number, or -1.
    int whole_picture_on_screen() {
        const uint8_t first = m().memory().read8(machine::FrameBufferAddress);
        for (uint32_t i = 1; i < machine::FrameBufferBytes; ++i)
            if (m().memory().read8(machine::FrameBufferAddress + i) != first) return -1;
        return first - PixelBase;
    }

    std::string screen_row(int r) {
        std::string s;
        for (int c = 0; c < machine::TextColumns; ++c)
            s.push_back(static_cast<char>(m().vga().state().text[(r * machine::TextColumns + c) * 2]));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    void expect_closing_screen() {
        EXPECT_EQ(m().vga().mode(), machine::Vga::ModeText);
        for (int r = 0; r < machine::TextRows; ++r) {
            const char* expected = r == 1 ? "Kadmo Belt !" : r == 2 ? "    by" : r == 3 ? "   Quib!" : "";
            EXPECT_EQ(screen_row(r), expected) << "row " << r;
        }
        EXPECT_EQ(m().vga().state().cursor_row, 3);
        EXPECT_EQ(m().vga().state().cursor_column, 8);
        for (uint8_t v : {0x09, 0x1C}) EXPECT_EQ(m().cpu().vector(v), bios_vectors[v]) << int(v);
        EXPECT_FALSE(handlers_missing);
    }

    static std::string text(const char* dollar_terminated) {
        std::string s(dollar_terminated);
        return s.substr(0, s.find('$'));
    }

    std::vector<Frame> frames;
    std::function<void(const Frame&)> on_frame;
    machine::Ticks limit = 300'000 * UnitsPerMillisecond;
    bool handlers_missing = false;
    std::array<machine::InterruptVector, 256> bios_vectors{};
};

TEST_F(HostTest, FailedInitPrintsTheFatalMessageAndTouchesNothing) {
    // No module file: ZOT_init cannot open it. Exit code 1, which a batch file can test.
    EXPECT_EQ(run(), FailedStartExitCode);
    EXPECT_TRUE(transcript.text.starts_with(text(TitleBox) + "\n\r\xDA--")) << transcript.text;
    EXPECT_TRUE(transcript.text.ends_with("No sound  " + text(FatalMessage))) << transcript.text;
    EXPECT_EQ(m().vga().mode(), machine::Vga::ModeText);
    EXPECT_TRUE(frames.empty());
    for (int v = 0; v < 256; ++v) EXPECT_EQ(m().cpu().vector(static_cast<uint8_t>(v)), bios_vectors[v]) << v;
    EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
    EXPECT_EQ(host_init_status(), StatusCannotOpen);  // kept for whoever ran the program
}

TEST_F(HostTest, ShowFollowsTheSongUntilPosition29) {
    write_show(song_of(31, 24));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(host_init_status(), StatusOk);

    // 24 rows: row groups 0, 1 and 2 of each position's block, by hand from the script.
    const int by_position[29][3] = {
        {4, 14, 4},   {4, 14, 4},   {4, 14, 4},   {4, 14, 8},   {2, 3, 2},    {2, 3, 2},
        {13, 15, 13}, {13, 15, 13}, {12, 12, 13}, {12, 12, 13}, {10, 10, 13}, {10, 10, 13},
        {0, 1, 0},    {5, 14, 5},   {4, 6, 6},    {4, 6, 6},    {11, 14, 11}, {11, 14, 11},
        {4, 14, 17},  {18, 14, 19}, {20, 21, 22}, {20, 21, 22}, {26, 14, 29}, {26, 14, 29},
        {23, 24, 25}, {23, 24, 25}, {27, 14, 28}, {27, 14, 28}, {32, 14, 14}};
    std::vector<int> expected;
    for (const auto& groups : by_position)
        for (int picture : groups)
            if (expected.empty() || expected.back() != picture) expected.push_back(picture);
    const std::vector<int> shown = pictures_shown();
    EXPECT_EQ(shown, expected);

    // Pictures 0-16 are shown in the palette uploaded last: picture 1's until the first
    // picture numbered 17 or more, then that one's. A frame may catch the next picture's
    // palette already uploaded while the old picture is still on the screen.
    int own_palette = 1;
    size_t index = 0;
    for (const Frame& f : frames) {
        if (f.picture < 0) continue;
        while (index < shown.size() && shown[index] != f.picture) ++index;
        if (f.picture >= 17) own_palette = f.picture;
        const int next = index + 1 < shown.size() ? shown[index + 1] : -1;
        EXPECT_TRUE(f.palette == own_palette || (next >= 17 && f.palette == next))
            << "picture " << f.picture << " in palette " << f.palette << " at " << f.at;
    }

    // Position 29 draws nothing (its block 16, row group 0 would be picture 32): the last
    // picture of position 28 stays in the frame buffer.
    EXPECT_EQ(whole_picture_on_screen(), 14);
    EXPECT_TRUE(transcript.text.starts_with(text(TitleBox)));
    EXPECT_TRUE(transcript.text.ends_with("\n\rZOT_exit: ready." + text(TitleTop))) << transcript.text;
    EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
    expect_closing_screen();
}

TEST_F(HostTest, EscEndsTheShowAfterTheCurrentPictureAndOtherKeysDoNothing) {
    // Five positions of 16 rows, then the song wraps to position 0 and plays on: the
    // block set at position 4 (pictures 2 and 3) stays through positions 0, 1 and 2.
    write_show(song_of(5, 16));
    bool wrapped = false;
    machine::Ticks other_keys_at = 0, esc_at = 0;
    uint16_t last_position = 0;
    uint64_t acknowledged_before = 0;
    std::vector<int> after_wrap;
    on_frame = [&](const Frame& f) {
        if (last_position == 4 && f.position == 0) wrapped = true;
        last_position = f.position;
        if (!wrapped) return;
        EXPECT_LT(f.position, 3);  // Esc comes before the next set-point
        if (f.picture >= 0) after_wrap.push_back(f.picture);
        if (other_keys_at == 0) {
            acknowledged_before = m().keyboard().acknowledgements();
            // A letter, Esc released, an arrow: nothing happens.
            other_keys_at = f.at + 500 * UnitsPerMillisecond;
            m().keyboard().press_scan_codes({0x1E, 0x9E, 0x81, 0xE0, 0x4D, 0xE0, 0xCD}, other_keys_at);
            esc_at = other_keys_at + 1000 * UnitsPerMillisecond;
            m().keyboard().press_scan_codes({0x01}, esc_at);
        }
    };
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(wrapped);
    ASSERT_GT(esc_at, 0u);
    // The show ran on until Esc, and stopped within one pass of it.
    EXPECT_GE(m().now(), esc_at);
    EXPECT_LT(m().now(), esc_at + 40 * UnitsPerMillisecond);
    EXPECT_GE(frames.back().at, esc_at - 15 * UnitsPerMillisecond);
    for (int picture : after_wrap) EXPECT_TRUE(picture == 2 || picture == 3) << picture;
    EXPECT_NE(std::find(after_wrap.begin(), after_wrap.end(), 2), after_wrap.end());
    EXPECT_NE(std::find(after_wrap.begin(), after_wrap.end(), 3), after_wrap.end());
    // The picture of the pass in which Esc came was copied whole.
    const int last = whole_picture_on_screen();
    EXPECT_TRUE(last == 2 || last == 3) << last;
    // The host acknowledged the Esc press and nothing else, and no key reached the BIOS
    // buffer.
    EXPECT_EQ(m().keyboard().acknowledgements(), acknowledged_before + 1);
    EXPECT_FALSE(m().bios().key_available());
    EXPECT_TRUE(transcript.text.ends_with("\n\rZOT_exit: ready." + text(TitleTop)));
    expect_closing_screen();
}

}  // namespace
}  // namespace zot
