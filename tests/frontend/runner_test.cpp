/*
 * Runs the kadmo program in this process and checks its exit codes, its two text streams and the
 * timeline, screen and wave files it writes. Most tests go through the command line; a few call
 * run_show directly to set up a machine or a view of their own. The ShowRun tests share one folder
 * of show data, made once before the first of them, and write their outputs to other folders. The
 * Play tests write a short module and compare the rows in the timeline with the song's length and
 * speed.
 */
#include "frontend/runner/runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/cli/cli.h"
#include "frontend/commands/make_data_command.h"
#include "tests/frontend/show_run.h"
#include "tools/xm_writer.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// A second call with the same name empties the first folder, so each test needs its own name.
// "show" is taken for as long as the ShowRun suite runs.
fs::path temp_folder(const std::string& name) {
    // One folder per process: ctest runs the tests of a suite in parallel processes.
    const fs::path dir = fs::path(::testing::TempDir()) / ("kadmo_frontend_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps the bytes as written, which the wave and screen checks need. A file that
// cannot be opened gives an empty string and no error, so callers check that something was read.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// rfind with position 0 can match at the start of the line alone, so a prefix further along does
// not count. The lines come back without their newline.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// The command line in this process (tests/frontend/show_run.h).
using CliRun = testing::ProgramRun;
constexpr auto& cli = testing::run_kadmo_cli;

// Making the data once saves doing it for every test. The tests must leave the shared folder as it
// is, or the result of one would depend on the order they run in.
class ShowRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        show_ = new fs::path(temp_folder("show"));
        std::ostringstream out, err;
        ASSERT_EQ(run_make_data(show_->string(), false, out, err), 0) << err.str();
    }
    static void TearDownTestSuite() {
        // Frees the path object; the files stay on disk.
        delete show_;
        show_ = nullptr;
    }
    static const fs::path& show() { return *show_; }
    static fs::path* show_;
};
// Null until SetUpTestSuite has run, so show() may be called from the suite's tests but not during
// static initialisation.
fs::path* ShowRun::show_ = nullptr;

TEST(ShowFiles, AMissingFileIsNamedAndTheExitIsNonZero) {
    const fs::path empty = temp_folder("empty");
    CliRun r = cli({empty.string(), "--headless"});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("szia_any.uuu"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next run looks for it.
    std::ofstream(empty / "SZIA_ANY.UUU") << "x";  // found whatever its case; the pictures are not
    r = cli({empty.string(), "--headless"});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("data"), std::string::npos) << r.err;

    r = cli({(empty / "nowhere").string()});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;

    r = cli({"play", (empty / "none.xm").string()});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("none.xm"), std::string::npos) << r.err;
}

TEST_F(ShowRun, EscAtTheGivenSecondsEndsTheShowAndTheScreenShowsTheTitle) {
    const fs::path out = temp_folder("show_esc");
    const CliRun r = cli({show().string(), "--headless", "--seconds", "3", "--timeline", (out / "t.txt").string(),
                       "--screen", (out / "s.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Kadmo Belt !"), std::string::npos);
    EXPECT_NE(r.out.find("\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500--\u2219\u00B7"), std::string::npos);
    EXPECT_NE(r.out.find("ZOT_exit: ready."), std::string::npos);
    // The file has one line for each of the 25 screen rows: an empty one, three of text and 21
    // empty ones, without trailing spaces.
    EXPECT_EQ(read_text(out / "s.txt"), "\nKadmo Belt !\n    by\n   Quib!\n" + std::string(21, '\n'));

    const std::string timeline = read_text(out / "t.txt");
    const auto rows = lines_starting(timeline, "row\t");
    const auto frames = lines_starting(timeline, "frame\t");
    ASSERT_FALSE(rows.empty());
    ASSERT_FALSE(frames.empty());
    // The first row read is order 0, row 0; rows follow in order; nothing after 3 s.
    EXPECT_TRUE(rows[0].find("\t0\t0") != std::string::npos) << rows[0];
    EXPECT_TRUE(rows[1].find("\t0\t1") != std::string::npos) << rows[1];
    for (const std::string& line : rows) {
        // Skips the four characters of "row\t"; reading the number then stops at the next tab.
        std::istringstream in(line.substr(4));
        uint64_t ms = 0;
        in >> ms;
        EXPECT_LT(ms, 3000u) << line;
    }
    // Compares lengths, not text: "frame\t57\t" is 9 characters and 17 follow, 26 in all. A time
    // other than 57 passes if it has two digits too.
    EXPECT_EQ(frames[0].size(), std::string("frame\t57\t").size() + 17) << frames[0];
}

TEST_F(ShowRun, TwoHeadlessRunsGiveTheSameTranscriptAndTimeline) {
    const fs::path out = temp_folder("show_twice");
    std::string transcripts[2], timelines[2];
    for (int i = 0; i < 2; ++i) {
        // A file for each run, so that the second does not write over the first.
        const fs::path t = out / ("t" + std::to_string(i) + ".txt");
        const CliRun r = cli({show().string(), "--headless", "--device", "sb44", "--seconds", "2.5", "--timeline", t.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        transcripts[i] = r.out;
        timelines[i] = read_text(t);
    }
    EXPECT_EQ(transcripts[0], transcripts[1]);
    EXPECT_EQ(timelines[0], timelines[1]);
    EXPECT_NE(transcripts[0].find("SB 44 mono220h7"), std::string::npos) << transcripts[0];
    // Two timelines that could not be read would be equal as empty strings; this makes sure there
    // was something to compare.
    EXPECT_FALSE(lines_starting(timelines[0], "row\t").empty());
}

TEST_F(ShowRun, AFailedInitIsExplainedWithItsStatus) {
    // The machine has no UltraSound while --device asks for one. The program's own abort message
    // goes to out, the explanation with the status to err.
    CliRun r = cli({show().string(), "--headless", "--no-gus", "--device", "ultrasound"});
    EXPECT_EQ(r.exit_code, ExitCannotStart);
    EXPECT_NE(r.out.find("FATAL: Program aborted"), std::string::npos);
    EXPECT_NE(r.err.find("status 11"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no UltraSound"), std::string::npos) << r.err;

    // The port is read as hexadecimal: 230 on the command line is 230h in the message.
    r = cli({show().string(), "--headless", "--device", "sb22", "--port", "230"});
    EXPECT_EQ(r.exit_code, ExitCannotStart);
    EXPECT_NE(r.err.find("status 11"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("230h"), std::string::npos) << r.err;

    // An XMS driver that locks the block but cannot open the A20 line to it.
    RunArguments no_sound;
    no_sound.headless = true;
    no_sound.device = "none";
    ShowRequest request;
    request.dir = show();
    request.settings = make_run_settings(no_sound, false);
    // Has to come after make_run_settings, whose result replaces the whole settings object.
    request.settings.machine.xms.refuse_a20 = true;
    std::ostringstream out, err;
    EXPECT_EQ(run_show(request, out, err), ExitCannotStart);
    EXPECT_NE(err.str().find("status 8"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("could not open the A20 line"), std::string::npos) << err.str();
}

TEST_F(ShowRun, AMachineFaultIsReportedWithANonZeroExit) {
    ShowRequest request;
    request.dir = show();
    // The run must end with a fault that names the key instead of waiting for ever.
    request.settings.answer_with_enter = false;  // the dialog waits for a key that never comes
    std::ostringstream out, err;
    EXPECT_EQ(run_show(request, out, err), ExitMachineFault);
    EXPECT_NE(err.str().find("machine fault"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("key"), std::string::npos) << err.str();
}

// Something that goes wrong in kadmo itself is said as such, with its own exit code, and
// not as a file error; the run's files are not kept.
TEST_F(ShowRun, AnInternalErrorHasItsOwnMessageAndExitCode) {
    // Throws from inside run_show, at the point where the view is given the machine. run_show has
    // to catch it and turn it into a message and an exit code.
    struct Failing : LiveView {
        void attach(machine::Machine&, KeyFeeder&) override { throw std::logic_error("a broken front end"); }
    } failing;
    const fs::path out = temp_folder("show_internal");
    ShowRequest request;
    request.dir = show();
    // Asks for an output, so that the empty folder checked below shows it was dropped.
    request.settings.wav_path = (out / "s.wav").string();
    std::ostringstream transcript, errors;
    EXPECT_EQ(run_show(request, transcript, errors, &failing), ExitInternalError);
    EXPECT_EQ(errors.str().rfind("kadmo: internal error: a broken front end (", 0), 0u) << errors.str();
    EXPECT_TRUE(fs::is_empty(out));

    // An output that cannot be written stays a file error.
    request.settings.wav_path = (out / "no" / "s.wav").string();
    // The first message must go, because the check below wants the new one at the very start of
    // the text.
    errors.str("");
    // No view is passed this time, so the failure can come from the wave path alone: the folder
    // "no" does not exist.
    EXPECT_EQ(run_show(request, transcript, errors), ExitUsage);
    EXPECT_EQ(errors.str().rfind("kadmo: cannot write " + request.settings.wav_path, 0), 0u) << errors.str();
    EXPECT_NE(errors.str().find("No such file or directory"), std::string::npos) << errors.str();
}

TEST(ShowOptions, BadOptionsAreUsageErrors) {
    const fs::path dir = temp_folder("options");
    // Each list is a command line of its own with one thing wrong. args[1], the first option,
    // names the case in a failure message, so a list needs at least two entries.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {dir.string(), "--device", "adlib"},
             {dir.string(), "--device", "none", "--irq", "5"},
             {dir.string(), "--keys", "Right Sideways"},
             {dir.string(), "--gus-port", "999"},
             {dir.string(), "--gus-memory", "300"},
             {dir.string(), "--seconds", "soon"},
             {dir.string(), "--bogus"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.exit_code, ExitUsage) << args[1];
        EXPECT_FALSE(r.err.empty()) << args[1];
    }
}

// The name has a space in it, so these runs also show that such a path arrives whole. The song is
// one order position of four rows, the base of the row counts below.
fs::path short_module(const fs::path& dir) { return testing::write_short_module(dir / "Short Song.xm"); }

// Splits each row line into its time in milliseconds and its position. For "row\t120\t0\t1" the
// tab after the time is at index 7, so the time is the 3 characters from index 4 and the position
// is "0\t1", order then row.
std::vector<std::pair<uint64_t, std::string>> row_lines(const std::string& timeline) {
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (const std::string& line : lines_starting(timeline, "row\t")) {
        const size_t tab = line.find('\t', 4);
        rows.emplace_back(std::stoull(line.substr(4, tab - 4)), line.substr(tab + 1));
    }
    return rows;
}

TEST(Play, PlaysTheSongOnceToTheEndOfItsLastRow) {
    const fs::path dir = temp_folder("play");
    const fs::path module = short_module(dir);
    // The three devices write the same t.txt in turn, so it is read before the next run. Timing
    // and positions must not depend on the card.
    for (const char* device : {"ultrasound", "sb22", "none"}) {
        const CliRun r = cli({"play", module.string(), "--device", device, "--timeline", (dir / "t.txt").string()});
        ASSERT_EQ(r.exit_code, 0) << device << r.err;
        EXPECT_NE(r.out.find("ZOT_exit: ready."), std::string::npos) << device;
        const auto rows = row_lines(read_text(dir / "t.txt"));
        std::vector<std::string> positions;
        for (const auto& [ms, at] : rows) positions.push_back(at);
        // Rows 0-3, then the wrap: row 0 again is read, and the host stops.
        EXPECT_EQ(positions, (std::vector<std::string>{"0\t0", "0\t1", "0\t2", "0\t3", "0\t0"})) << device;
        // 120 / 1000.15 Hz is 119.98 ms, and the timeline has whole milliseconds, so a step may be
        // one off either way. The step from row 3 back to row 0 is checked as well.
        for (size_t i = 1; i < rows.size(); ++i) {
            // 120 timer interrupts at 1000.15 Hz.
            EXPECT_GE(rows[i].first - rows[i - 1].first, 119u) << device;
            EXPECT_LE(rows[i].first - rows[i - 1].first, 121u) << device;
        }
    }
}

TEST(Play, LoopsStartAndEsc) {
    const fs::path dir = temp_folder("play_loops");
    const fs::path module = short_module(dir);
    CliRun r = cli({"play", module.string(), "--device", "none", "--loops", "2", "--timeline", (dir / "t.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Two passes of four rows, and row 0 read once more at the wrap where the host stops: 2 * 4 +
    // 1 = 9.
    EXPECT_EQ(row_lines(read_text(dir / "t.txt")).size(), 9u);

    // Until Esc: --seconds presses it; the host then stops at once.
    r = cli({"play", module.string(), "--device", "none", "--loops", "0", "--seconds", "1.5", "--timeline",
             (dir / "t.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto rows = row_lines(read_text(dir / "t.txt"));
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.back().first, 1500u);
    // Eight rows are two passes, so more than that shows the song going round again. At about 120
    // ms a row, 1.5 s has room for some 12.
    EXPECT_GT(rows.size(), 8u);

    // A start position past the song's end is refused with the song's length.
    r = cli({"play", module.string(), "--device", "none", "--start", "7", "--timeline", (dir / "t7.txt").string()});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("1 order position (0 to 0)"), std::string::npos) << r.err;
    // Has a name of its own because t.txt is already there from the runs above; a refused start
    // must not create the file.
    EXPECT_FALSE(fs::exists(dir / "t7.txt"));
}

TEST(Play, TheSoundGoesToAWaveFile) {
    const fs::path dir = temp_folder("play_wav");
    const fs::path module = short_module(dir);
    const CliRun r = cli({"play", module.string(), "--device", "sb22", "--wav", (dir / "a.wav").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string wav = read_text(dir / "a.wav");
    // A plain PCM wave file has a 44-byte header, so a larger one holds sound. Stopping here also
    // keeps substr below within the text.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // Starts at byte 8 because bytes 4 to 7 hold a size that depends on the length of the sound.
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");

    const CliRun bad = cli({"play", module.string(), "--wav", (dir / "no" / "such" / "a.wav").string()});
    EXPECT_EQ(bad.exit_code, ExitUsage);
    EXPECT_NE(bad.err.find("a.wav"), std::string::npos) << bad.err;
}

// The file exists and can be read, so this is not the usage error of a missing module: the player
// itself turns the content down, and its status is passed on.
TEST(Play, AModuleThePlayerRefusesIsExplained) {
    const fs::path dir = temp_folder("play_bad");
    std::ofstream(dir / "bad.xm") << "not a module at all, just text";
    const CliRun r = cli({"play", (dir / "bad.xm").string(), "--device", "none"});
    EXPECT_EQ(r.exit_code, ExitCannotStart);
    EXPECT_NE(r.err.find("status 3"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace frontend
