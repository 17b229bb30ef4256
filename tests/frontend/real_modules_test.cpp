// Modules as people have them, through `kadmo play` and `kadmo xm-info`: the two agree on
// every module (they share the loader's checks), large modules load as the show would
// load them, and real modules from game packages play to their end on every device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/verdict/module_check.h"
#include "frontend/verdict/words.h"
#include "tests/frontend/show_run.h"
#include "tools/xm_writer.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const char* const Devices[] = {"ultrasound", "sb44", "sb22", "none"};

using CliRun = testing::ProgramRun;
CliRun cli(const std::vector<std::string>& args) { return testing::run_kadmo_cli(args); }

class RealModules : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("kadmo_modules_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir;
};

tools::XmModule small_module() {
    tools::XmModule m;
    m.channels = 4;
    m.orders = {0, 0};
    tools::XmPattern p(16, 4);
    p.at(0, 0) = {49, 1, 0, 0, 0};
    m.patterns = {p};
    tools::XmInstrument ins;
    tools::XmSample s;
    std::vector<int8_t> values(64);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int8_t>(i * 4);
    s.set_8bit(values);
    ins.samples = {s};
    m.instruments = {ins};
    return m;
}

// The status a `play` run ended with: 0, or the player's status it names.
int play_status(const CliRun& r) {
    if (r.exit_code == 0) return 0;
    const std::string key = "the player's status ";
    const size_t at = r.err.find(key);
    return at == std::string::npos ? -1 : std::stoi(r.err.substr(at + key.size()));
}

// One module of each kind the player takes or refuses, and each of the format's open
// points: `play` on every device and `xm-info` give the same status.
TEST_F(RealModules, PlayAndXmInfoAgreeOnEveryCase) {
    struct Case {
        std::string what;
        Bytes bytes;
        uint32_t gus_memory_kb = 1024;
    };
    std::vector<Case> cases;
    auto add = [&](const std::string& what, auto change, uint32_t gus_memory_kb = 1024) {
        tools::XmModule m = small_module();
        change(m);
        cases.push_back({what, tools::build_xm(m), gus_memory_kb});
    };
    add("a module it loads", [](tools::XmModule&) {});
    add("an order entry naming a missing pattern", [](tools::XmModule& m) { m.orders = {0, 9, 0}; });
    add("256 rows", [](tools::XmModule& m) { m.patterns[0] = tools::XmPattern(256, 4); });
    add("BPM 5", [](tools::XmModule& m) { m.bpm = 5; });
    add("BPM 700", [](tools::XmModule& m) { m.bpm = 700; });
    add("a looped 16-bit sample", [](tools::XmModule& m) {
        tools::XmSample& s = m.instruments[0].samples[0];
        s.set_16bit({100, 2000, -3000, 32000, -32000, 5, 6, 7});
        s.type |= tools::XmLoopPingPong;
        s.loop_start = 4;
        s.loop_length = 8;
    });
    add("no instruments", [](tools::XmModule& m) { m.instruments.clear(); });
    add("33 channels", [](tools::XmModule& m) { m.channels = 33; });
    add("0 rows", [](tools::XmModule& m) { m.patterns[0].rows = 0; });
    add("257 rows", [](tools::XmModule& m) { m.patterns[0] = tools::XmPattern(257, 4); });
    add("samples past 1 MB", [](tools::XmModule& m) { m.instruments[0].samples[0].length_field = 1u << 20; });
    add("two samples", [](tools::XmModule& m) { m.instruments[0].samples.push_back(m.instruments[0].samples[0]); });
    add("an instrument header too long", [](tools::XmModule& m) { m.instruments[0].header_size = 1053; });
    add("300 KB of samples on a 256 KB UltraSound", [](tools::XmModule& m) {
        m.instruments[0].samples[0].data.assign(300 * 1024, 1);
    }, 256);
    const std::string text = "not a module\n";
    cases.push_back({"a text file", Bytes(text.begin(), text.end())});
    tools::XmModule long_song = small_module();
    long_song.patterns.assign(4, tools::XmPattern(64, 4));
    for (auto& p : long_song.patterns)
        for (uint16_t r = 0; r < 64; ++r) p.at(r, 1) = {50, 1, 0x40, 0x0A, 0x02};
    const Bytes whole = tools::build_xm(long_song);
    const Bytes cut(whole.begin(), whole.begin() + 336 + 2 * (9 + 640) + 100);
    ASSERT_NE(explain_refusal(cut, 0).find("the file ends at byte " + number_text(cut.size()) + ", inside pattern 2's data"),
              std::string::npos)
        << explain_refusal(cut, 0);
    cases.push_back({"cut inside pattern 2's data", cut});
    cases.push_back({"cut inside the sample data", Bytes(whole.begin(), whole.end() - 10)});

    for (const Case& c : cases) {
        const fs::path path = write("case.xm", c.bytes);
        const std::string memory = std::to_string(c.gus_memory_kb);
        const CliRun info = cli({"xm-info", path.string(), "--gus-memory", memory});
        for (const char* device : Devices) {
            SCOPED_TRACE(c.what + ", " + device);
            const bool card = std::string(device) == "ultrasound";
            const uint16_t expected = zot::xm::status_of(player_check(c.bytes, card ? c.gus_memory_kb * 1024 : 0).verdict);
            const CliRun play = cli({"play", path.string(), "--headless", "--device", device, "--seconds", "0.2",
                                     "--gus-memory", memory});
            EXPECT_EQ(play_status(play), expected) << play.err;
            // A refusal is explained by the same check, with where a short file ends, and
            // the status's meaning is said once (by the reason, when it begins with it).
            if (expected != 0) {
                EXPECT_NE(play.err.find(explain_refusal(c.bytes, card ? c.gus_memory_kb * 1024 : 0)), std::string::npos)
                    << play.err;
                const std::string meaning = zot_status_text(expected);
                const size_t first = play.err.find(meaning);
                EXPECT_NE(first, std::string::npos) << play.err;
                EXPECT_EQ(play.err.find(meaning, first + 1), std::string::npos) << play.err;
            }
            // xm-info's verdict line names the same status for this device.
            const size_t loads = info.out.find("Loads: ");
            ASSERT_NE(loads, std::string::npos) << info.out;
            std::string verdict = info.out.substr(loads, info.out.find('\n', loads) - loads);
            const size_t card_part = verdict.find("with an UltraSound of");
            if (card_part != std::string::npos) verdict = card ? verdict.substr(card_part) : verdict.substr(0, card_part);
            EXPECT_NE(verdict.find(expected == 0 ? "yes (status 0)" : "status " + std::to_string(expected)),
                      std::string::npos)
                << verdict;
        }
    }
}

// A module the size of a real one: 44 patterns of 64 rows and 8 channels and 600 KB of
// samples in ten instruments. `play` gives the player the show's host request, so it loads
// and plays on every device.
TEST_F(RealModules, ALargeModulePlaysOnEveryDevice) {
    tools::XmModule m;
    m.channels = 8;
    for (int p = 0; p < 44; ++p) {
        tools::XmPattern pattern(64, 8);
        for (uint16_t r = 0; r < 64; r += 4)
            for (uint16_t c = 0; c < 8; ++c)
                pattern.at(r, c) = {static_cast<uint8_t>(37 + (r / 4 + c) % 24), static_cast<uint8_t>(1 + c % 10), 0x30, 0, 0};
        m.patterns.push_back(pattern);
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    for (int i = 0; i < 10; ++i) {
        tools::XmInstrument ins;
        tools::XmSample s;
        std::vector<int8_t> values(61'440);
        for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<int8_t>((k * (i + 3)) & 0x7F) - 64;
        s.set_8bit(values);
        ins.samples = {s};
        m.instruments.push_back(ins);
    }
    const fs::path path = write("large.xm", tools::build_xm(m));
    const CliRun info = cli({"xm-info", path.string()});
    EXPECT_EQ(info.exit_code, 0) << info.out;
    EXPECT_NE(info.out.find("Sample bytes: 614,400\n"), std::string::npos) << info.out;
    for (const char* device : Devices) {
        SCOPED_TRACE(device);
        const fs::path wav = dir / (std::string(device) + ".wav");
        const CliRun r = cli({"play", path.string(), "--headless", "--device", device, "--seconds", "8", "--wav",
                              wav.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("ZOT_exit: ready."), std::string::npos);
        if (std::string(device) == "none") continue;
        // Not silence: the samples were loaded and reach the output.
        std::ifstream in(wav, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 44'100u);
        size_t distinct = 0;
        for (size_t k = 44 + 1; k < bytes.size(); ++k) distinct += bytes[k] != bytes[k - 1];
        EXPECT_GT(distinct, bytes.size() / 10);
    }
}

// Modules from Debian's game packages (scripts/install-deps.sh installs ballz-data and
// heroes-sound-tracks): each plays to its end on every device, in the time xm-info gives.
TEST_F(RealModules, ModulesFromGamePackagesPlayToTheirEnd) {
    const char* const modules[] = {"/usr/share/games/ballz/finalman-quickie.xm",
                                   "/usr/share/games/heroes/mod/intro.xm",
                                   "/usr/share/games/heroes/mod/heroes03.xm"};
    int found = 0;
    for (const char* module : modules) {
        if (!fs::exists(module)) continue;
        ++found;
        const CliRun info = cli({"xm-info", module});
        ASSERT_EQ(info.exit_code, 0) << info.out;
        const size_t at = info.out.find("Duration: ");
        ASSERT_NE(at, std::string::npos);
        const std::string duration = info.out.substr(at + 10, info.out.find(' ', at + 10) - at - 10);
        const double seconds = std::stod(duration.substr(0, duration.find(':'))) * 60 +
                               std::stod(duration.substr(duration.find(':') + 1));
        for (const char* device : Devices) {
            SCOPED_TRACE(std::string(module) + ", " + device);
            const fs::path timeline = dir / "t.txt";
            const CliRun r = cli({"play", module, "--headless", "--device", device, "--timeline", timeline.string()});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            // The last row read is the first after the wrap to order 0, one pass later.
            std::ifstream in(timeline);
            std::string line, first, last;
            while (std::getline(in, line))
                if (line.rfind("row\t", 0) == 0) (first.empty() ? first : last) = line;
            ASSERT_FALSE(last.empty());
            EXPECT_TRUE(last.ends_with("\t0\t0")) << last;
            // Times in milliseconds; xm-info gives tenths of a second.
            const double played = (std::stod(last.substr(4)) - std::stod(first.substr(4))) / 1000.0;
            EXPECT_NEAR(played, seconds, 0.06) << last;
        }
    }
    if (found == 0) GTEST_SKIP() << "no game modules installed (ballz-data, heroes-sound-tracks)";
}

// rafkill-data's song2.xm has an instrument of several samples: `play` says so once, with
// where, and a list with it counts it refused.
TEST_F(RealModules, AGameModuleThePlayerRefusesIsSaidOnceAndCountedRefused) {
    const std::string refused = "/usr/share/games/rafkill/music/song2.xm", plays = "/usr/share/games/rafkill/music/song1.xm";
    if (!fs::exists(refused) || !fs::exists(plays)) GTEST_SKIP() << "rafkill-data is not installed";
    const CliRun one = cli({"play", refused, "--headless", "--device", "none", "--seconds", "0.5"});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_EQ(one.err,
              "kadmo: the module cannot be played (the player's status 9): an instrument has 2 or more samples "
              "(instrument 9); `kadmo xm-info` on the module says more\n");
    const CliRun list = cli({"play", plays, refused, "--headless", "--device", "none", "--seconds", "0.5"});
    EXPECT_EQ(list.exit_code, 1);
    EXPECT_NE(list.err.find("kadmo: 1 of 2 files played, 1 refused; 0:00.5 in all\n"
                            "kadmo:   refused " + refused + ": the player's status 9: an instrument has 2 or more "
                            "samples (instrument 9); `kadmo xm-info` on the module says more\n"),
              std::string::npos)
        << list.err;
}

}  // namespace
}  // namespace frontend
