// --seconds' Esc and a program that is still loading its module: the key goes to the
// BIOS's buffer, where the program never looks, so Esc is pressed again every second (100 /
// PERCENT s on a slower processor) until the program ends or the stop grace runs out. A
// program that sees the first Esc gets no other: its run is what it always was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "frontend/commands/batch_render.h"
#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& tag) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_seconds_esc_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// 300,000 sample bytes: about 1.8 s of upload onto the UltraSound at 100 %, against a few
// milliseconds to a Sound Blaster's memory; 64 order positions of half a second.
fs::path write_large_module(const fs::path& path) { return testing::write_short_module(path, 64, 4, 6, 300'000); }

// A show folder (the default show's pictures) whose module is `module`.
fs::path show_with_module(const std::string& tag, const fs::path& module) {
    const fs::path show = testing::write_default_show("seconds_esc_show_" + tag);
    fs::copy_file(module, show / "szia_any.uuu", fs::copy_options::overwrite_existing);
    return show;
}

struct Played {
    int exit_code = -1;
    RunRecord record;
    std::string out, err, wav, timeline;
    double wav_seconds() const {
        if (wav.size() < 44) return 0;
        const auto le32 = [&](size_t at) {
            return uint32_t{uint8_t(wav[at])} | uint32_t{uint8_t(wav[at + 1])} << 8 |
                   uint32_t{uint8_t(wav[at + 2])} << 16 | uint32_t{uint8_t(wav[at + 3])} << 24;
        };
        return static_cast<double>(wav.size() - 44) / le32(28);  // the byte rate
    }
};

// The show when `path` is a folder, else `play` of the module, headless, with the settings
// the command line makes of `a`; the WAV and the timeline as written.
Played run(const fs::path& path, RunArguments a, const fs::path& out_dir) {
    a.headless = true;
    a.wav = (out_dir / "run.wav").string();
    a.timeline = (out_dir / "run.txt").string();
    Played r;
    RunSettings settings = make_run_settings(a, false);
    settings.record = &r.record;
    std::ostringstream out, err;
    if (fs::is_directory(path)) {
        ShowRequest request{path, settings};
        r.exit_code = run_show(request, out, err);
    } else {
        PlayRequest request;
        request.module = path;
        request.settings = settings;
        r.exit_code = run_play(request, out, err);
    }
    r.out = out.str();
    r.err = err.str();
    r.wav = testing::read_file_text(a.wav);
    r.timeline = testing::read_file_text(a.timeline);
    return r;
}

RunArguments arguments(const char* device, const char* seconds, uint32_t cpu_speed_percent = 100) {
    RunArguments a;
    a.device = device;
    a.seconds = seconds;
    a.cpu_speed_percent = cpu_speed_percent;
    return a;
}

constexpr machine::Ticks Millisecond = machine::UnitsPerMillisecond;

TEST(SecondsEsc, AnEscPressedWhileTheModuleLoadsIsPressedAgainUntilTheProgramEnds) {
    const fs::path dir = scratch("again");
    const fs::path large = write_large_module(dir / "large.xm");
    struct Case {
        const char* name;
        fs::path path;
        RunArguments arguments;
    };
    const Case cases[] = {
        {"a large sample on the UltraSound", large, arguments("ultrasound", "0.3")},
        {"at half speed, every 2 s", large, arguments("ultrasound", "0.3", 50)},
        {"the show with that module", show_with_module("large", large), arguments("ultrasound", "0.3")},
        // The setup dialog reads the key through the BIOS, and does nothing with Esc.
        {"the show's dialog", testing::write_default_show("seconds_esc_show_dialog"), arguments("ultrasound", "1ms")},
        {"heroes menu.xm, UltraSound", "/usr/share/games/heroes/mod/menu.xm", arguments("ultrasound", "0.3")},
        {"pekka-kana-2 song09.xm, no sound", "/usr/share/games/pekka-kana-2/data/music/song09.xm",
         arguments("none", "0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path.string().starts_with("/usr/share/games/") && !fs::exists(c.path)) continue;  // not installed
        const Played r = run(c.path, c.arguments, dir);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("ZOT_exit: ready."), std::string::npos);
        // The program ends a few milliseconds after a press that came once it had loaded.
        const machine::Ticks esc_at = parse_virtual_time(*c.arguments.seconds);
        const machine::Ticks interval = esc_repeat(*c.arguments.cpu_speed_percent);
        ASSERT_TRUE(r.record.first_row_at.has_value());
        const machine::Ticks after = r.record.ended_at - esc_at;
        const machine::Ticks presses = after / interval;
        EXPECT_GE(presses, 1u);
        EXPECT_LT(esc_at + presses * interval, esc_at + StopGrace);
        EXPECT_GT(esc_at + presses * interval, *r.record.first_row_at - 50 * Millisecond);
        EXPECT_LT(after % interval, 20 * Millisecond) << machine::ticks_to_seconds(after);
        // The sound ends with the program, well before the grace would have stopped it.
        EXPECT_LE(r.wav_seconds(), machine::ticks_to_seconds(r.record.ended_at));
        if (*c.arguments.device != "none") {
            EXPECT_GT(r.wav_seconds(), 0.1);
        }
    }
}

// Its WAV, timeline and transcript are those of a run whose key script presses Esc then, and
// it ends as soon after.
TEST(SecondsEsc, ARunWhoseEscIsSeenAtOnceIsPressedOnce) {
    const fs::path dir = scratch("once");
    const fs::path large = write_large_module(dir / "large.xm");
    const fs::path small = testing::write_short_module(dir / "small.xm", 64);
    struct Case {
        fs::path path;
        const char* device;
        const char* seconds;
    };
    const Case cases[] = {
        {small, "ultrasound", "1.5"},
        {small, "sb44", "1.5"},
        {small, "sb22", "1.5"},
        {small, "none", "1.5"},
        {large, "sb22", "0.3"},  // loaded in a moment on a Sound Blaster
        {large, "ultrasound", "2.5"},
        {testing::write_default_show("seconds_esc_show_once"), "ultrasound", "2.5"},
        {"/usr/share/games/heroes/mod/menu.xm", "ultrasound", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + " " + c.device + " " + c.seconds);
        if (c.path.string().starts_with("/usr/share/games/") && !fs::exists(c.path)) continue;
        const Played by_seconds = run(c.path, arguments(c.device, c.seconds), dir);
        RunArguments scripted = arguments(c.device, c.seconds);
        scripted.seconds.reset();
        scripted.keys = std::string("Esc@") + c.seconds;
        const Played by_script = run(c.path, scripted, dir);
        ASSERT_EQ(by_seconds.exit_code, 0) << by_seconds.err;
        EXPECT_EQ(by_script.exit_code, 0) << by_script.err;
        EXPECT_EQ(by_seconds.record.ended_at, by_script.record.ended_at);
        EXPECT_LT(by_seconds.record.ended_at - parse_virtual_time(c.seconds), 20 * Millisecond);
        EXPECT_TRUE(by_seconds.wav == by_script.wav);
        EXPECT_EQ(by_seconds.timeline, by_script.timeline);
        EXPECT_EQ(by_seconds.out, by_script.out);
    }
}

// A program still loading when the grace runs out is stopped all the same, and the run's
// files are written: the show's module at a quarter of the speed takes about 7 s to upload,
// and the one press again, 4 s after the first, comes before it is done.
TEST(SecondsEsc, AProgramThatHasNotEndedWhenTheGraceRunsOutIsStopped) {
    const fs::path dir = scratch("stop");
    const fs::path show = show_with_module("stop", write_large_module(dir / "large.xm"));
    RunArguments a = arguments("ultrasound", "0.1", 25);
    a.screen = (dir / "s.txt").string();
    const Played r = run(show, a, dir);
    EXPECT_EQ(r.exit_code, ExitStopped);
    EXPECT_EQ(r.err, "kadmo: the program had not ended 5 s after Esc; the run was stopped\n");
    EXPECT_GE(r.record.ended_at, parse_virtual_time("0.1") + StopGrace);
    EXPECT_LT(r.record.ended_at, parse_virtual_time("0.1") + StopGrace + Millisecond);
    EXPECT_FALSE(r.record.first_row_at.has_value());
    EXPECT_NE(r.out.find("ZOT_patterns: loaded"), std::string::npos);
    EXPECT_EQ(r.out.find("ZOT_exit"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "s.txt"));  // the files are written all the same
}

// One-second previews of a folder: every large module renders, its file as short as asked
// for and the load.
TEST(SecondsEsc, ABatchRenderWithAShortTimeRendersEveryModule) {
    const fs::path dir = scratch("batch");
    PlayCommand c;
    c.modules = {write_large_module(dir / "large.xm").string(), testing::write_short_module(dir / "small.xm", 64).string()};
    c.arguments.device = "ultrasound";
    c.arguments.seconds = "0.3";
    BatchRender batch;
    batch.dir = (dir / "out").string();
    batch.jobs = 2;
    batch.executable = KADMO_BINARY;
    std::ostringstream err;
    ASSERT_EQ(run_batch_render(c, batch, err), 0) << err.str();
    Played large, small;
    large.wav = testing::read_file_text(fs::path(batch.dir) / "large.xm.wav");
    small.wav = testing::read_file_text(fs::path(batch.dir) / "small.xm.wav");
    EXPECT_GT(large.wav_seconds(), 0.5);
    EXPECT_LT(large.wav_seconds(), 3.0);
    EXPECT_GT(small.wav_seconds(), 0.1);
    EXPECT_LT(small.wav_seconds(), 0.3);
}

}  // namespace
}  // namespace frontend
