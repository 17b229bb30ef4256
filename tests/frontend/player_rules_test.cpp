// Three rules of the player that trackers do not share, each heard through `kadmo play`
// and named by `kadmo xm-info`: a module using the rule sounds exactly like the same
// module written the player's way in plain cells, and unlike its trackers' meaning.
//   9 with parameter 00   starts the sample from its beginning (trackers: the last offset)
//   an instrument byte    restarts the sample (trackers: only its volume is reset)
//     without a note
//   1 and 2 with a high   slide by the low nibble only (trackers: by the whole byte)
//     nibble
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/commands/xm_info.h"
#include "tests/frontend/show_run.h"
#include "tools/xm_writer.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

const uint8_t C4 = tools::xm_note(0, 4);

// One channel of 8 rows at speed 6, 125 BPM (120 ms a row), instrument 1 a 768-byte
// looping sample whose bytes all differ from their neighbours, so that where it starts
// and how fast it runs show in every output byte.
tools::XmModule rule_module(const std::vector<std::pair<uint16_t, tools::XmCell>>& cells) {
    tools::XmModule m;
    m.channels = 1;
    m.orders = {0};
    tools::XmPattern p(8, 1);
    for (const auto& [row, cell] : cells) p.at(row, 0) = cell;
    m.patterns = {p};
    tools::XmSample s;
    std::vector<int8_t> values(768);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int8_t>((i * 37) % 201 - 100);
    s.set_8bit(values);
    s.type = tools::XmLoopForward;
    s.loop_length = static_cast<uint32_t>(values.size());
    tools::XmInstrument ins;
    ins.samples = {s};
    m.instruments = {ins};
    return m;
}

class PlayerRules : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kadmo_rules_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The WAV file `kadmo play` writes of the module on the device under test.
    std::string played(const tools::XmModule& module) {
        const fs::path xm = dir / "rule.xm", wav = dir / "rule.wav";
        tools::write_xm_file(module, xm);
        const auto run = testing::run_kadmo_cli({"play", xm.string(), "--headless", "--device", GetParam(), "--wav",
                                                 wav.string()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return testing::read_file_text(wav);
    }

    static std::string info(const tools::XmModule& module) {
        std::ostringstream out;
        EXPECT_EQ(describe_xm(tools::build_xm(module), out), 0);
        return out.str();
    }

    // The rule's module plays as the player's meaning and not as the trackers'.
    void expect_plays_as(const tools::XmModule& rule, const tools::XmModule& players, const tools::XmModule& trackers) {
        const std::string sound = played(rule);
        ASSERT_GT(sound.size(), 44u + 1000u);
        EXPECT_TRUE(sound == played(players)) << "the rule's module sounds unlike the player's meaning";
        EXPECT_FALSE(sound == played(trackers)) << "the rule's module sounds like the trackers' meaning";
    }

    fs::path dir;
};

TEST_P(PlayerRules, SampleOffset900StartsTheSampleFromItsBeginning) {
    // Row 2's 900 on a note without an instrument byte: the player starts at byte 0, as an
    // instrument byte (which resets the offset) would; trackers take 901's 256 bytes again.
    const tools::XmCell first{C4, 1, 0, 0x09, 0x01};
    const auto rule = rule_module({{0, first}, {2, {C4, 0, 0, 0x09, 0x00}}});
    expect_plays_as(rule, rule_module({{0, first}, {2, {C4, 1, 0, 0, 0}}}),
                    rule_module({{0, first}, {2, {C4, 0, 0, 0x09, 0x01}}}));
    EXPECT_NE(info(rule).find("  9 sample offset: 2 cells, 1 of them 900, which start the sample from its beginning "
                              "where trackers take the last offset again\n"),
              std::string::npos)
        << info(rule);
}

TEST_P(PlayerRules, AnInstrumentByteWithoutANoteRestartsTheSample) {
    // Row 2's instrument byte alone: the player restarts the looping sample, as the same
    // note again would; trackers let it run on (its volume is already the sample's).
    const tools::XmCell first{C4, 1, 0, 0, 0};
    const auto rule = rule_module({{0, first}, {2, {0, 1, 0, 0, 0}}});
    expect_plays_as(rule, rule_module({{0, first}, {2, {C4, 1, 0, 0, 0}}}), rule_module({{0, first}}));
    EXPECT_NE(info(rule).find("Instrument bytes without a note: 1 cell, which restarts the sample where trackers only "
                              "reset its volume\n"),
              std::string::npos)
        << info(rule);
}

TEST_P(PlayerRules, PitchSlidesTakeTheLowNibbleOnly) {
    // 112 slides up by 2 (as 102) where trackers slide by 12h; 220 does not slide at all.
    const auto rule = rule_module({{0, {C4, 1, 0, 0x01, 0x12}}, {1, {0, 0, 0, 0x01, 0x12}}, {4, {C4, 1, 0, 0x02, 0x20}}});
    expect_plays_as(rule, rule_module({{0, {C4, 1, 0, 0x01, 0x02}}, {1, {0, 0, 0, 0x01, 0x02}}, {4, {C4, 1, 0, 0, 0}}}),
                    rule_module({{0, {C4, 1, 0, 0x01, 0x0F}}, {1, {0, 0, 0, 0x01, 0x0F}}, {4, {C4, 1, 0, 0x02, 0x0F}}}));
    const std::string text = info(rule);
    EXPECT_NE(text.find("  1 pitch slide up: 2 cells, 2 of them 10-E0, which slide by the low nibble only (12 as 02, "
                        "10 not at all) where trackers slide by the whole byte\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  2 pitch slide down: 1 cell, 1 of them 10-E0, which slide"), std::string::npos) << text;
}

// A module without the rules' cells names none of them.
TEST(PlayerRulesInfo, ModulesWithoutTheRulesNameNone) {
    std::ostringstream out;
    describe_xm(tools::build_xm(rule_module({{0, {C4, 1, 0, 0x09, 0x02}}, {1, {0, 0, 0, 0x01, 0x0F}},
                                             {2, {0, 0, 0, 0x02, 0xE1}}})),
                out);
    EXPECT_EQ(out.str().find("of them"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("without a note"), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Devices, PlayerRules, ::testing::Values("ultrasound", "sb22"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace frontend
