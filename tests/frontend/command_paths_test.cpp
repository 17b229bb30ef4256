// What every command does with the paths a new user gives it: folders, missing, empty,
// unreadable and wrong files are each named for what they are, with the exit code that
// goes with it, and a refused run leaves no output file behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/cli/cli.h"
#include "frontend/commands/make_data_command.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/interrupt.h"
#include "frontend/runner/pending_output.h"
#include "frontend/runner/runner.h"
#include "tests/frontend/show_run.h"
#include "tools/show_music.h"
#include "tools/xm_writer.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// The command line in this process (tests/frontend/show_run.h).
using CliResult = testing::ProgramRun;
constexpr auto& cli = testing::run_kadmo_cli;

constexpr auto& cli_unprivileged = testing::run_kadmo_cli_unprivileged;

// Replaces whatever the file held. An empty vector still creates the file, with a length of zero,
// which is how the empty input is made.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The folder, the module bytes and the default show are made once and shared by all tests of the
// suite. Files stay in the folder from one test to the next, so a new test should use names of its
// own and treat the module and the show as read-only.
class CommandPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs that run at the same time out of each other's
        // folders. Anything left behind by an earlier process with the same id is removed before
        // the folder is made.
        dir_ = new fs::path(fs::temp_directory_path() / ("kadmo_paths_" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        fs::permissions(*dir_, fs::perms::all);  // reachable by the unprivileged child
        module_ = new std::vector<uint8_t>(tools::build_xm(tools::compose_show_music()));
        show_ = new fs::path(testing::write_default_show("paths_show"));
    }
    // The folders go before the pointers that name them. Removing them needs the right to enter
    // each subfolder, so a test that takes permissions away has to give them back.
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        fs::remove_all(*show_);
        delete dir_;
        delete module_;
        delete show_;
    }
    // Static, since the suite's set-up and tear-down run without a test object. The pointers are
    // null until SetUpTestSuite fills them.
    static fs::path* dir_;
    static std::vector<uint8_t>* module_;
    static fs::path* show_;
};
fs::path* CommandPaths::dir_ = nullptr;
std::vector<uint8_t>* CommandPaths::module_ = nullptr;
fs::path* CommandPaths::show_ = nullptr;

// UnderAFile: a path on through a regular file (FILE/x.xm), which is as missing as any.
enum class Input { Folder, Missing, UnderAFile, Empty, Unreadable, TruncatedModule, TextFile };

TEST_F(CommandPaths, EachCommandNamesWhatIsWrongWithItsInputAndLeavesNoOutput) {
    const fs::path& dir = *dir_;
    const std::string text = "These are notes, not a module.\n";
    const std::vector<uint8_t> truncated(module_->begin(), module_->begin() + 3000);

    // The input as a file for the file commands, or as a show folder for the show.
    const auto make_file = [&](Input input, const fs::path& path) {
        fs::remove_all(path);
        switch (input) {
            case Input::Folder: fs::create_directories(path); break;
            case Input::Missing: break;
            case Input::UnderAFile: write_bytes(path, *module_); break;
            case Input::Empty: write_bytes(path, {}); break;
            case Input::Unreadable:
                write_bytes(path, *module_);
                fs::permissions(path, fs::perms::none);
                break;
            case Input::TruncatedModule: write_bytes(path, truncated); break;
            case Input::TextFile: write_bytes(path, std::vector<uint8_t>(text.begin(), text.end())); break;
        }
    };
    const auto make_show = [&](Input input, const fs::path& path) {
        fs::remove_all(path);
        switch (input) {
            case Input::Folder: write_bytes(path, *module_); break;  // a file where the folder should be
            case Input::Missing: break;
            case Input::UnderAFile: write_bytes(path, *module_); break;
            case Input::Empty: fs::create_directories(path); break;
            case Input::Unreadable:
                fs::create_directories(path);
                fs::permissions(path, fs::perms::none);
                break;
            case Input::TruncatedModule:
            case Input::TextFile:
                fs::copy(*show_, path, fs::copy_options::recursive);
                make_file(input, path / "szia_any.uuu");
                break;
        }
        if (input != Input::Missing) fs::permissions(path.parent_path(), fs::perms::all);
    };

    struct Command {
        const char* name;
        std::vector<std::string> args;  // IN and OUT stand for the input and output paths
        bool show = false;
    };
    const Command commands[] = {
        {"play", {"play", "IN", "--headless", "--device", "sb22", "--wav", "OUT"}},
        {"xm-info", {"xm-info", "IN"}},
        {"rlz encode", {"rlz", "encode", "IN", "OUT"}},
        {"rlz decode", {"rlz", "decode", "IN", "OUT.png"}},
        {"rlz info", {"rlz", "info", "IN"}},
        {"show", {"IN", "--headless", "--seconds", "2", "--wav", "OUT"}, true},
    };
    struct Expected {
        int code;
        const char* words;
    };
    // Per input, what each command (in the order above) answers.
    const struct {
        Input input;
        const char* what;
        Expected expected[6];
    } cases[] = {
        {Input::Folder, "a folder",
         {{2, "is a folder"}, {2, "is a folder"}, {2, "is a folder"}, {2, "is a folder"}, {2, "is a folder"},
          {2, "is a file, not a folder"}}},
        {Input::Missing, "a missing file",
         {{2, "does not exist"}, {2, "does not exist"}, {2, "does not exist"}, {2, "does not exist"},
          {2, "does not exist"}, {2, "does not exist"}}},
        {Input::UnderAFile, "a path through a file",
         {{2, "does not exist"}, {2, "does not exist"}, {2, "does not exist"}, {2, "does not exist"},
          {2, "does not exist"}, {2, "does not exist"}}},
        {Input::Empty, "an empty file",
         {{2, "is empty"}, {2, "is empty"}, {2, "is empty"}, {2, "is empty"}, {2, "is empty"},
          {2, "has no module file"}}},
        {Input::Unreadable, "an unreadable file",
         {{2, "cannot be read"}, {2, "cannot be read"}, {2, "cannot be read"}, {2, "cannot be read"},
          {2, "cannot be read"}, {2, "cannot be read"}}},
        {Input::TruncatedModule, "a truncated module",
         {{1, "cannot be played (the player's status"}, {1, ""}, {1, "neither a PNG nor a raw"},
          {1, "not an RLZ file"}, {1, "not an RLZ file"}, {1, "cannot start (the player's status"}}},
        {Input::TextFile, "a text file",
         {{1, "cannot be played (the player's status 3)"}, {1, ""}, {1, "31 bytes"}, {1, "not an RLZ file"},
          {1, "not an RLZ file"}, {1, "cannot start (the player's status 3)"}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        for (size_t k = 0; k < std::size(commands); ++k) {
            const Command& command = commands[k];
            SCOPED_TRACE(std::string(command.name) + " of " + c.what);
            const fs::path made = dir / ("in" + std::to_string(index) + (command.show ? "" : ".xm"));
            const fs::path out = dir / ("out" + std::to_string(index++) + ".wav");
            if (command.show) make_show(c.input, made);
            else make_file(c.input, made);
            const fs::path in = c.input == Input::UnderAFile ? made / "x.xm" : made;
            std::vector<std::string> args;
            for (const std::string& a : command.args)
                args.push_back(a == "IN" ? in.string() : a == "OUT" ? out.string() : a == "OUT.png" ? out.string() + ".png" : a);
            const CliResult r = c.input == Input::Unreadable ? cli_unprivileged(args) : cli(args);
            EXPECT_EQ(r.exit_code, c.expected[k].code) << r.err;
            EXPECT_NE(r.err.find(c.expected[k].words), std::string::npos) << r.err;
            if (c.expected[k].code == 2) {
                EXPECT_NE(r.err.find(in.string()), std::string::npos) << r.err;
            }
            EXPECT_FALSE(fs::exists(out)) << out;
            EXPECT_FALSE(fs::exists(out.string() + ".png"));
            std::error_code ignored;
            fs::permissions(made, fs::perms::owner_all, ignored);
        }
    }
    // Nothing left under a temporary name either.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".kadmo-"), std::string::npos) << entry.path();
}

// Outputs: a missing folder is refused for each kind alike, naming the folder; an output
// onto an input is refused; a good run gives its files their names and leaves nothing else.
TEST_F(CommandPaths, OutputsGoIntoExistingFoldersAndNeverOntoTheInput) {
    const fs::path& dir = *dir_;
    const fs::path module = dir / "song.xm";
    write_bytes(module, *module_);
    const fs::path gone = dir / "no such folder";
    for (const char* option : {"--wav", "--timeline", "--screen", "--video"}) {
        SCOPED_TRACE(option);
        const std::string name = std::string(option) == "--video" ? "x.mkv" : "x.txt";
        const CliResult r = cli({show_->string(), "--headless", "--seconds", "1", option, (gone / name).string()});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("the folder " + gone.string() + " does not exist"), std::string::npos) << r.err;
    }
    CliResult r = cli({show_->string(), "--headless", "--seconds", "1", "--frames", (gone / "frames").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("the folder " + gone.string() + " does not exist"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(gone));

    r = cli({"play", module.string(), "--headless", "--seconds", "1", "--wav", module.string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("is the module file"), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(module), module_->size());
    r = cli({show_->string(), "--headless", "--seconds", "1", "--timeline", (*show_ / "szia_any.uuu").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("is a file of the show"), std::string::npos) << r.err;
    r = cli({"play", module.string(), "--headless", "--seconds", "1", "--wav", (dir / "a").string(), "--timeline",
             (dir / "a").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;

    // A good run, over an older file of the same name.
    write_bytes(dir / "kept.wav", {1, 2, 3});
    r = cli({"play", module.string(), "--headless", "--device", "sb22", "--seconds", "1", "--wav",
             (dir / "kept.wav").string(), "--timeline", (dir / "kept.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(fs::file_size(dir / "kept.wav"), 40000u);
    EXPECT_NE(testing::read_file_text(dir / "kept.txt").find("row\t"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".kadmo-"), std::string::npos) << entry.path();

    // The temporary file lies beside its target, not in the current folder: with the
    // current folder on another file system (a tmpfs where there is one) the run still
    // gives the file its name, which a rename across file systems could not.
    EXPECT_EQ(PendingOutput(dir / "kept.wav").write_path().parent_path(), dir);
    const fs::path elsewhere = (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : dir) /
                               ("kadmo_paths_cwd_" + std::to_string(::getpid()));
    fs::create_directories(elsewhere);
    {
        const testing::ScopedCurrentPath in_elsewhere(elsewhere);
        r = cli({"play", module.string(), "--headless", "--device", "sb22", "--seconds", "1", "--wav",
                 (dir / "moved.wav").string()});
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "moved.wav"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove_all(elsewhere);

    // A refused module keeps the older file as it was.
    write_bytes(dir / "bad.xm", {'n', 'o'});
    r = cli({"play", (dir / "bad.xm").string(), "--headless", "--wav", (dir / "kept.wav").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_GT(fs::file_size(dir / "kept.wav"), 40000u);
}

TEST_F(CommandPaths, MakeDataKeepsAShowUnlessForcedAndNamesHowToRunIt) {
    const fs::path target = *dir_ / "my show";
    fs::remove_all(target);
    std::ostringstream out, err;
    ASSERT_EQ(run_make_data(target.string(), false, out, err, "./build/kadmo"), 0) << err.str();
    EXPECT_NE(out.str().find("run it with: ./build/kadmo '" + target.string() + "'"), std::string::npos) << out.str();

    const CliResult again = cli({"make-data", target.string()});
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_NE(again.err.find("already holds a show (szia_any.uuu, 33 pictures in data/)"), std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("--force"), std::string::npos);
    EXPECT_EQ(cli({"make-data", target.string(), "--force"}).exit_code, 0);

    const CliResult no_parent = cli({"make-data", (*dir_ / "a" / "b").string()});
    EXPECT_EQ(no_parent.exit_code, 2);
    EXPECT_NE(no_parent.err.find("does not exist"), std::string::npos) << no_parent.err;
    EXPECT_FALSE(fs::exists(*dir_ / "a"));
    fs::remove_all(target);
}

// A song of one order position whose pass is one row never changes its position, so the
// play host cannot see it end: a headless play of it, like --loops 0, needs a time.
TEST_F(CommandPaths, ASongThatNeverLeavesItsFirstRowNeedsATimeHeadless) {
    const auto one_order = [](uint16_t rows, bool break_on_first_row) {
        tools::XmModule m = tools::compose_show_music();
        m.orders = {0};
        m.patterns.resize(1);
        m.patterns[0] = tools::XmPattern(rows, m.channels);
        if (break_on_first_row) m.patterns[0].at(0, 0) = {0, 0, 0, 0x0D, 0};
        return tools::build_xm(m);
    };
    const struct {
        const char* name;
        std::vector<uint8_t> module;
        bool endless;
    } cases[] = {
        {"one row", one_order(1, false), true},
        {"a break on row 0", one_order(64, true), true},
        {"two rows", one_order(2, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path module = *dir_ / "first_row.xm";
        write_bytes(module, c.module);
        const CliResult r = cli({"play", module.string(), "--headless", "--device", "none"});
        if (c.endless) {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(r.err.find("never leaves its first row"), std::string::npos) << r.err;
            EXPECT_EQ(cli({"play", module.string(), "--headless", "--device", "none", "--seconds", "1"}).exit_code, 0);
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
        }
    }
}

TEST_F(CommandPaths, OptionValuesThatCannotWorkAreRefused) {
    const fs::path module = *dir_ / "options.xm";
    write_bytes(module, *module_);
    const struct {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"play", module.string(), "--headless", "--loops", "0"}, "give --seconds N or a loop count"},
        {{"play", module.string(), "--headless", "--seconds", "0"}, "--seconds 0"},
        {{"play", module.string(), "--headless", "--start", "999"}, "order positions (0 to"},
        {{"play", module.string(), module.string(), "--headless", "--wav", (*dir_ / "two.wav").string()},
         "give one FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[3]);
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
    // Esc in the keys, or a time, ends a run that loops for ever.
    EXPECT_EQ(cli({"play", module.string(), "--headless", "--device", "none", "--loops", "0", "--keys", "Esc@1s"}).exit_code, 0);

    const CliResult version = cli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.out.find("built from commit "), std::string::npos) << version.out;
}

// The run goes on as the machine is set up, and one line says which card setting would
// match the dialog's answers.
TEST_F(CommandPaths, DialogAnswersWhereTheMachineHasNoSuchCardAreNamed) {
    const fs::path module = *dir_ / "dialog.xm";
    write_bytes(module, *module_);
    const struct {
        std::vector<std::string> options;
        const char* note;  // empty: none
    } cases[] = {
        {{"--device", "sb22", "--irq", "5"}, "--irq 5 names IRQ 5, but the machine's Sound Blaster uses IRQ 7"},
        {{"--device", "sb44", "--port", "240"}, "--sb-port 240 would match"},
        {{"--port", "250"}, "--gus-port 250 would match"},
        {{"--device", "sb22", "--no-sb"}, "a Sound Blaster, but the machine has none"},
        {{"--device", "sb22", "--irq", "5", "--sb-irq", "5"}, ""},
        {{"--device", "none"}, ""},
        {{"--device", "none", "--wav", (*dir_ / "silence.wav").string()}, "No sound, which drives no card: the WAV file holds silence"},
        {{"--no-gus"}, ""},  // the Sound Blaster, which the machine has
        {{"--no-gus", "--no-sb", "--wav", (*dir_ / "silence.wav").string()}, "the WAV file holds silence"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"play", module.string(), "--headless", "--seconds", "0.5"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const CliResult r = cli(args);
        if (*c.note) {
            EXPECT_NE(r.err.find(std::string("kadmo: note: the dialog's answer")), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
        }
    }
    // --no-gus alone plays through the Sound Blaster.
    EXPECT_EQ(cli({"play", module.string(), "--headless", "--seconds", "0.5", "--no-gus"}).exit_code, 0);
    // The faithful run: the program hears no block ends and the sound is silence, exit 0.
    EXPECT_EQ(cli({"play", module.string(), "--headless", "--seconds", "0.5", "--device", "sb22", "--irq", "5"}).exit_code, 0);
}

// Several files play in turn; one that cannot be played does not stop the others.
TEST_F(CommandPaths, PlayTakesSeveralFilesInTurn) {
    const fs::path module = *dir_ / "turn.xm";
    write_bytes(module, *module_);
    const fs::path bad = *dir_ / "turn-bad.xm";
    write_bytes(bad, {'x', 'm'});
    CliResult r = cli({"play", module.string(), bad.string(), module.string(), "--headless", "--device", "none",
                       "--seconds", "0.5"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    size_t played = 0;
    for (size_t at = 0; (at = r.out.find("ZOT_exit: ready.", at)) != std::string::npos; ++at) ++played;
    EXPECT_EQ(played, 2u) << r.out;
    EXPECT_NE(r.err.find("kadmo: playing 3/3: " + module.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot be played"), std::string::npos) << r.err;
}

// Ctrl+C ends the run with exit code 130 once its outputs are finished.
TEST_F(CommandPaths, AnInterruptedRunEndsWith130AndKeepsItsFinishedOutputs) {
    const fs::path module = *dir_ / "interrupted.xm";
    write_bytes(module, *module_);
    // A view that presses Ctrl+C two seconds into the run.
    class CtrlC : public LiveView, public machine::VideoSink {
    public:
        void attach(machine::Machine&, KeyFeeder&) override {}
        // The view is its own video sink, which brings the machine's display refreshes to the
        // method below.
        machine::VideoSink* video_sink() override { return this; }
        void display_refresh(const machine::VgaState&, machine::Ticks at) override {
            // Counts machine time, not real time, so the moment does not depend on the speed of
            // the computer. A refresh seldom falls exactly on two seconds, hence at or after;
            // asking again at later refreshes does no harm.
            if (at >= 2 * machine::ClockRateHz) request_interrupt();
        }
    } ctrl_c;
    PlayRequest request;
    request.module = module;
    // Zero loops means without end, so only the interrupt can stop this run.
    request.loops = 0;
    RunArguments arguments;
    arguments.device = "sb44";
    arguments.wav = (*dir_ / "interrupted.wav").string();
    request.settings = make_run_settings(arguments, false);
    std::ostringstream out, err;
    // Called directly, as cli has no way to pass a view.
    const int code = run_play(request, out, err, &ctrl_c);
    // The request belongs to the whole process and not to this run; left standing, it could end
    // the runs of later tests. It is cleared before the checks, since a failed ASSERT leaves the
    // test at once.
    clear_interrupt();
    EXPECT_EQ(code, ExitInterrupted) << err.str();
    EXPECT_NE(err.str().find("interrupted"), std::string::npos);
    const std::string wav = testing::read_file_text(*dir_ / "interrupted.wav");
    // The reads below go up to byte 43, so a shorter file must stop the test here.
    ASSERT_GT(wav.size(), 44u);
    // The header's sizes cover the whole file: about two seconds of 21,739 stereo pairs.
    const auto le32 = [&wav](size_t at) {
        // Lowest byte first, so 34 12 00 00 in hex gives 1234h. Each char is made unsigned before
        // the shift, because a negative one would set all the bits above it.
        return static_cast<uint32_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8 |
                                     static_cast<uint8_t>(wav[at + 2]) << 16 | static_cast<uint8_t>(wav[at + 3]) << 24);
    };
    // The RIFF size leaves out the 8 bytes before its own count, and the data size leaves out the
    // 44-byte header. Both are right only if the header was completed after the interrupt.
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(le32(40), wav.size() - 44);
    // Each stereo pair takes two bytes, so two seconds come to about 2 * 2 * 21,739 = 86,956
    // bytes, give or take a tenth of a second.
    EXPECT_NEAR(static_cast<double>(le32(40)) / (2 * 21739), 2.0, 0.1);
}

}  // namespace
}  // namespace frontend
