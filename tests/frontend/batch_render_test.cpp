// The batch render: each module's file is byte for byte the single render's, a module the
// player refuses leaves nothing, two modules of one name are refused before anything
// runs, the summary counts what happened, and Ctrl+C or SIGTERM leaves nothing of the
// modules not finished.
#include "frontend/commands/batch_render.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// The tag keeps the tests of one process apart and the process id keeps test programs running at
// the same time apart. Anything already under that name is removed first, so a test starts from an
// empty folder; each test deletes its own folder at its end.
fs::path scratch(const std::string& tag) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_batch_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Names only, not recursive. The set makes the folder's listing order irrelevant, and comparing it
// whole makes an unexpected leftover fail a test as surely as a missing file does.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A module that plays for hours of virtual time: 256 order positions of a 256-row pattern
// at speed 31.
fs::path write_long_module(const fs::path& path) { return testing::write_short_module(path, 256, 256, 31); }

TEST(BatchRender, EachFileIsTheSingleRendersAndARefusedModuleLeavesNothing) {
    const fs::path dir = scratch("equal");
    const fs::path cut = dir / "cut.xm";
    {
        // 200 bytes end inside the XM header, whose 60 + 276 bytes come before the first pattern.
        // whole.xm is only the source of the cut and is not in the batch.
        const std::string whole = testing::read_file_text(testing::write_short_module(dir / "whole.xm", 2));
        std::ofstream(cut, std::ios::binary) << whole.substr(0, 200);
    }
    // A name DOS cannot be given fails its run.
    const std::string unnamed = testing::write_short_module(dir / "d\\e.xm").string();
    // Positions matter below: 0, 2 and 3 are the modules that play, 1 is the refused one and 4 the
    // failing one.
    PlayCommand c;
    c.modules = {testing::write_short_module(dir / "a.xm", 3).string(), cut.string(),
                 testing::write_short_module(dir / "b.xm", 1).string(),
                 testing::write_short_module(dir / "c.mod.xm", 2).string(), unnamed};
    for (const char* format : {"wav", "flac"}) {
        for (const char* device : {"ultrasound", "sb22"}) {
            SCOPED_TRACE(std::string(format) + " " + device);
            c.arguments.device = device;
            c.arguments.format = format;
            c.arguments.seek = "0.2";
            BatchRender batch;
            batch.dir = (dir / "out").string();
            // Fewer jobs than modules, so the order in which the modules end is not fixed. The
            // checks on the output therefore search for single lines instead of comparing the
            // whole text.
            batch.jobs = 3;
            // The running process is the test program, not kadmo, so the batch has to be told
            // which binary to use.
            batch.executable = KADMO_BINARY;
            // Both devices give the same file names, so files left from the pass before could hide
            // one that this pass did not write.
            fs::remove_all(batch.dir);
            std::ostringstream err;
            // One refused and one failed module decide the exit code, although the other three are
            // rendered.
            EXPECT_EQ(run_batch_render(c, batch, err), ExitCannotStart);
            const std::string said = err.str();
            const std::string extension = std::string(".") + format;
            // The format's extension is added to the full module name and replaces nothing:
            // c.mod.xm becomes c.mod.xm.wav.
            EXPECT_EQ(names_in(batch.dir), (std::set<std::string>{"a.xm" + extension, "b.xm" + extension,
                                                                   "c.mod.xm" + extension}))
                << said;
            for (const std::string& module : {c.modules[0], c.modules[2], c.modules[3]}) {
                const fs::path single = dir / ("single" + extension);
                // The single render gets no format option; the extension of the file named after
                // --wav has to select WAV or FLAC. The file lies outside the batch's folder and is
                // overwritten for each module.
                const auto run = testing::run_kadmo_cli(
                    {"kadmo", "play", module, "--headless", "--device", device, "--seek", "0.2", "--wav", single.string()});
                ASSERT_EQ(run.exit_code, 0) << run.err;
                const fs::path batched = fs::path(batch.dir) / (fs::path(module).filename().string() + extension);
                // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two whole
                // audio files.
                EXPECT_TRUE(testing::read_file_text(single) == testing::read_file_text(batched)) << batched;
            }
            // A line per file (not on a terminal), then the summary: the songs of 12, 4 and
            // 8 rows at 120 ms, with their starts, from 0.2 s on.
            EXPECT_NE(said.find("kadmo: [5/5] "), std::string::npos) << said;
            EXPECT_NE(said.find("rendered " + c.modules[2] + " -> " + batch.dir + "/b.xm" + extension), std::string::npos)
                << said;
            // 24 rows of 120 ms are 2.88 s, less 0.2 s of seek for each of three files is 2.28 s,
            // plus the starts. The text stops at "0:0", so any total below ten seconds matches.
            EXPECT_NE(said.find("kadmo: 3 of 5 files played, 1 refused, 1 failed; 0:0"), std::string::npos) << said;
            // Each module that did not play is reported twice: in its progress line, after the "]
            // ", and again indented under the summary.
            for (const std::string& line : {"refused " + cut.string() + ": the player's status ",
                                            "failed " + unnamed + ": the module file name "}) {
                EXPECT_NE(said.find("kadmo:   " + line), std::string::npos) << said;
                EXPECT_NE(said.find("] " + line), std::string::npos) << "its line as it ended: " << said;
            }
            EXPECT_NE(said.find("kadmo: rendered into " + batch.dir + " in "), std::string::npos) << said;
        }
    }
    fs::remove_all(dir);
}

TEST(BatchRender, ANameClashOrASingleFileOptionIsRefusedBeforeAnythingRuns) {
    const fs::path dir = scratch("clash");
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    const std::string a = testing::write_short_module(dir / "one" / "song.xm").string();
    const std::string b = testing::write_short_module(dir / "two" / "song.xm").string();
    const std::string out = (dir / "out").string();
    struct Case {
        std::vector<std::string> extra;
        std::string said;
    };
    // Output names come from the file name alone, so equal names in different folders clash, and
    // so does one module given twice.
    const std::vector<Case> cases = {
        {{a, b}, a + " and " + b + " would both be rendered to " + out + "/song.xm.wav"},
        {{a, a}, a + " and " + a + " would both be rendered to " + out + "/song.xm.wav"},
        {{a, "--wav", (dir / "x.wav").string()}, "--wav, --screen and --timeline name a single file"},
        {{a, "--loops", "0"}, "--loops 0 plays until Esc"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"kadmo", "play", "--wav-dir", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = testing::run_kadmo_cli(args);
        EXPECT_EQ(run.exit_code, ExitUsage);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // Not even the output folder may be created. Nothing removes it between cases, so one case
        // that creates it fails the later ones too.
        EXPECT_FALSE(fs::exists(out));
    }
    fs::remove_all(dir);
}

// Ctrl+C (SIGINT to kadmo alone, as `kill -INT` sends it) and SIGTERM while modules are
// rendering: the runs are stopped, the finished module's file stays, nothing else does.
TEST(BatchRender, AStoppedBatchLeavesNothingOfTheModulesNotFinished) {
    // With three jobs for three modules, the quick one need not wait for a long one, and both long
    // ones are still rendering when the signal comes.
    const fs::path dir = scratch("stop");
    const std::string quick = testing::write_short_module(dir / "quick.xm").string();
    const std::string long1 = write_long_module(dir / "long1.xm").string();
    const std::string long2 = write_long_module(dir / "long2.xm").string();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path out = dir / "out";
        fs::remove_all(out);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child only redirects its output and becomes kadmo. If execl fails, _exit ends it
            // without running the test program's exit handlers.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(KADMO_BINARY, KADMO_BINARY, "play", "--wav-dir", out.c_str(), "--jobs", "3", "--device",
                    "ultrasound", long1.c_str(), quick.c_str(), long2.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(out / "quick.xm.wav") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The signal is sent only once the quick module's file is there; otherwise there would be
        // no finished file whose survival could be checked.
        ASSERT_TRUE(fs::exists(out / "quick.xm.wav"));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // 128 plus the signal number: 2 for SIGINT gives 130, 15 for SIGTERM gives 143. WIFEXITED
        // above requires that kadmo exits by itself; a process killed by the signal's default
        // action would fail there.
        EXPECT_EQ(WEXITSTATUS(status), signal == SIGINT ? 130 : 143);
        EXPECT_EQ(names_in(out), std::set<std::string>{"quick.xm.wav"});
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace frontend
