// Nothing lost and nothing written where it was not asked, beyond the table of outputs
// (output_rule_test.cpp): the standard output as a stream, long names, signals and their
// exit codes, Ctrl+C during the video's encode, a module name DOS would read as a path,
// a module at the start of a huge file, make-data's links and full disk, rlz on a full
// disk, the messages that name a cause, and the fuzzers' scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "frontend/runner/interrupt.h"
#include "frontend/runner/runner.h"
#include "frontend/verdict/module_check.h"
#include "fuzz/fuzz_harness.h"
#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

constexpr auto& cli = testing::run_kadmo_cli;

using testing::temporaries_in;

// kadmo as its own process: standard output into a pipe read here (or a file), standard
// error into a file.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the read end of its standard output, when piped
    fs::path err;
};

Child start(const std::vector<std::string>& arguments, const fs::path& scratch, bool pipe_out) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    c.err = scratch / "child.err";
    int fds[2] = {-1, -1};
    if (pipe_out && ::pipe(fds) != 0) return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (pipe_out) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, (scratch / "child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_out) {
        ::close(fds[1]);
        c.out = fds[0];
    }
    return c;
}

// 0-255: the exit code; 256 + N: ended by signal N.
int finish(const Child& c, std::string* out = nullptr) {
    if (c.out >= 0) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(c.out, buffer, sizeof buffer)) > 0;)
            if (out && out->size() < (1u << 20)) out->append(buffer, static_cast<size_t>(n));
        ::close(c.out);
    }
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

class NothingLost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("kadmo_lost_" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        fs::permissions(*dir_, fs::perms::all);
        show_ = new fs::path(testing::write_default_show("nothing_lost"));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        fs::remove_all(*show_);
        delete dir_;
        delete show_;
    }
    static fs::path module() { return *show_ / "szia_any.uuu"; }
    static fs::path* dir_;
    static fs::path* show_;
};

fs::path* NothingLost::dir_ = nullptr;
fs::path* NothingLost::show_ = nullptr;

// `--wav -` and `--timeline -` are the standard output: a WAV on a pipe says its sizes are
// unknown, and the transcript goes to standard error, out of the sound's way.
TEST_F(NothingLost, TheStandardOutputIsAStream) {
    const Child wav = start({KADMO_BINARY, "play", module().string(), "--headless", "--device", "sb22", "--seconds", "2",
                             "--wav", "-"},
                            *dir_, true);
    std::string sound;
    ASSERT_EQ(finish(wav, &sound), 0) << testing::read_file_text(wav.err);
    ASSERT_GT(sound.size(), 44u + 40000u);
    EXPECT_EQ(sound.substr(0, 4), "RIFF");
    EXPECT_EQ(sound.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(sound.substr(36, 4), "data");
    EXPECT_EQ(sound.substr(40, 4), std::string(4, '\xFF'));
    EXPECT_NE(testing::read_file_text(wav.err).find("ZOT_exit"), std::string::npos) << "the transcript";

    const Child timeline = start({KADMO_BINARY, "play", module().string(), "--headless", "--device", "none",
                                  "--seconds", "2", "--timeline", "-"},
                                 *dir_, true);
    std::string lines;
    ASSERT_EQ(finish(timeline, &lines), 0);
    EXPECT_EQ(lines.rfind("row\t", 0), 0u) << lines.substr(0, 200);
    EXPECT_EQ(lines.find("ZOT"), std::string::npos);

    // Both onto it at once are the same file.
    const auto both = cli({"play", module().string(), "--headless", "--seconds", "1", "--wav", "-", "--timeline", "-"});
    EXPECT_EQ(both.exit_code, ExitUsage);
    EXPECT_NE(both.err.find("same file"), std::string::npos) << both.err;
    EXPECT_TRUE(temporaries_in(*dir_).empty());
}

// A name as long as the file system takes is written (its temporary has a short name of
// its own); one byte longer is refused with the limit, and so is a path over the system's.
TEST_F(NothingLost, OutputNamesUpToTheFileSystemsLimit) {
    const long limit = ::pathconf(dir_->c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 16);
    for (const long length : {limit - 18, limit}) {
        const std::string name = std::string(static_cast<size_t>(length) - 4, 'w') + ".wav";
        const auto r = cli({"play", module().string(), "--headless", "--device", "sb22", "--seconds", "1", "--wav",
                            (*dir_ / name).string()});
        EXPECT_EQ(r.exit_code, 0) << length << ": " << r.err;
        EXPECT_GT(fs::file_size(*dir_ / name), 40000u);
        fs::remove(*dir_ / name);
    }
    const std::string too_long(static_cast<size_t>(limit) + 1, 'w');
    auto r = cli({"play", module().string(), "--headless", "--seconds", "1", "--wav", (*dir_ / too_long).string()});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("at most " + std::to_string(limit)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;

    std::string deep = dir_->string();
    while (deep.size() < PATH_MAX + 10) deep += "/folder";
    r = cli({"play", module().string(), "--headless", "--seconds", "1", "--timeline", deep + "/t.txt"});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_EQ(r.err.find("does not exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
    EXPECT_TRUE(temporaries_in(*dir_).empty());
}

// Each signal that asks a program to end stops the run as Ctrl+C does, with its own exit
// code and the WAV kept; two at once leave no temporary either way.
TEST_F(NothingLost, EachEndingSignalHasItsExitCode) {
    const struct {
        int signal;
        int exit_code;
    } cases[] = {{SIGINT, ExitInterrupted}, {SIGTERM, ExitTerminated}, {SIGHUP, ExitHangUp}, {SIGQUIT, ExitQuit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const fs::path wav = *dir_ / "signal.wav";
        const Child run = start({KADMO_BINARY, "play", module().string(), "--headless", "--loops", "0", "--device", "sb22",
                                 "--seconds", "100000", "--wav", wav.string()},
                                *dir_, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(run.pid, c.signal);
        EXPECT_EQ(finish(run), c.exit_code) << testing::read_file_text(run.err);
        EXPECT_GT(fs::file_size(wav), 44u);
        EXPECT_NE(testing::read_file_text(run.err).find("interrupted"), std::string::npos);
        EXPECT_TRUE(temporaries_in(*dir_).empty());
        fs::remove(wav);
    }
    // A second signal ends the process at once; its temporary goes with it.
    const fs::path wav = *dir_ / "twice.wav";
    const Child run = start({KADMO_BINARY, "play", module().string(), "--headless", "--loops", "0", "--device", "sb22",
                             "--seconds", "100000", "--wav", wav.string()},
                            *dir_, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(run.pid, SIGTERM);
    ::kill(run.pid, SIGTERM);
    const int code = finish(run);
    EXPECT_TRUE(code == ExitTerminated || code == 256 + SIGTERM) << code;
    EXPECT_EQ(fs::exists(wav), code == ExitTerminated);
    EXPECT_TRUE(temporaries_in(*dir_).empty()) << temporaries_in(*dir_).front();
    fs::remove(wav);
}

// Ctrl+C while ffmpeg encodes (the emulation is over): the video ends where the encode had
// come to, and the WAV and the timeline, finished, stay.
TEST_F(NothingLost, CtrlCDuringTheVideosEncodeKeepsEverything) {
    if (!testing::find_on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path folder = *dir_ / "encode";
    fs::create_directories(folder);
    const Child run = start({KADMO_BINARY, "--headless", "--seconds", "40", "--video", (folder / "v.mkv").string(),
                             "--wav", (folder / "s.wav").string(), "--timeline", (folder / "t.tl").string(),
                             show_->string()},
                            folder, false);
    // Wait for ffmpeg, a child of kadmo's.
    bool encoding = false;
    for (int i = 0; i < 400 && !encoding; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, comm, state;
            long parent = 0;
            if (stat >> pid >> comm >> state >> parent && comm == "(ffmpeg)" && parent == run.pid) encoding = true;
        }
    }
    ASSERT_TRUE(encoding) << "ffmpeg never ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(run.pid, SIGINT);
    EXPECT_EQ(finish(run), ExitInterrupted) << testing::read_file_text(run.err);
    EXPECT_GT(fs::file_size(folder / "s.wav"), 1000000u) << "the whole 40 s";
    EXPECT_NE(testing::read_file_text(folder / "t.tl").find("row\t"), std::string::npos);
    ASSERT_TRUE(fs::exists(folder / "v.mkv"));
    EXPECT_GT(fs::file_size(folder / "v.mkv"), 1000u);
    EXPECT_TRUE(temporaries_in(folder).empty());
}

// A module name is one name: bytes that DOS reads as a path separator, a drive or a
// wildcard are refused before anything runs, and the file that play's DOS would read
// is the one an output may not overwrite.
TEST_F(NothingLost, AModuleNameDOSWouldReadAsAPathIsRefused) {
    fs::create_directories(*dir_ / "sub");
    fs::copy_file(module(), *dir_ / "sub" / "m.xm", fs::copy_options::overwrite_existing);
    for (const char* name : {"sub\\m.xm", "c:m.xm", "m*.xm", "m?.xm"}) {
        SCOPED_TRACE(name);
        fs::copy_file(module(), *dir_ / name, fs::copy_options::overwrite_existing);
        const auto r = cli({"play", (*dir_ / name).string(), "--headless", "--seconds", "1", "--wav",
                            (*dir_ / "sub" / "m.xm").string()});
        EXPECT_EQ(r.exit_code, ExitUsage);
        EXPECT_NE(r.err.find("cannot be given to DOS"), std::string::npos) << r.err;
        EXPECT_EQ(fs::file_size(*dir_ / "sub" / "m.xm"), fs::file_size(module())) << "the other file is untouched";
        fs::remove(*dir_ / name);
    }
    // The same file by a name of another case: DOS finds the one there is.
    const auto r = cli({"play", (*dir_ / "sub" / "m.xm").string(), "--headless", "--seconds", "1", "--wav",
                        (*dir_ / "sub" / "m.xm").string()});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("is the module file"), std::string::npos) << r.err;
}

// A small module at the start of a 2 GiB file with a hole: the loader's parts are read by
// seeking, a few kilobytes, not the file.
TEST_F(NothingLost, AModuleInAHugeFileIsReadAsFarAsTheLoaderGoes) {
    const fs::path huge = *dir_ / "huge.xm";
    fs::copy_file(module(), huge, fs::copy_options::overwrite_existing);
    fs::resize_file(huge, uint64_t{2} << 30);
    std::vector<uint8_t> bytes;
    std::string error;
    uint64_t size = 0;
    ASSERT_TRUE(read_module_file(huge.string(), bytes, error, &size)) << error;
    EXPECT_EQ(size, uint64_t{2} << 30);
    EXPECT_EQ(bytes.size(), fs::file_size(module()));
    const auto r = cli({"xm-info", huge.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("File size: 2,147,483,648 bytes"), std::string::npos) << r.out;
    const auto played = cli({"play", huge.string(), "--headless", "--device", "sb22", "--seconds", "1"});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    fs::remove(huge);
}

// make-data writes only inside its folder: a link there is replaced, never followed, and
// a link for its picture folder is refused; a path error is exit code 2.
TEST_F(NothingLost, MakeDataReplacesLinksAndNeverFollowsThem) {
    const fs::path show = *dir_ / "linked show";
    const fs::path outside = *dir_ / "outside";
    fs::remove_all(show);
    fs::remove_all(outside);
    fs::create_directories(show);
    fs::create_directories(outside);
    fs::create_symlink(outside / "made-by-link.xm", show / "szia_any.uuu");  // dangling
    auto r = cli({"make-data", show.string(), "--force"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(show / "szia_any.uuu"));
    EXPECT_TRUE(fs::is_regular_file(show / "szia_any.uuu"));
    EXPECT_FALSE(fs::exists(outside / "made-by-link.xm"));

    std::ofstream(outside / "precious") << "keep me";
    fs::remove(show / "data" / "ende.rlz");
    fs::create_symlink(outside / "precious", show / "data" / "ende.rlz");
    r = cli({"make-data", show.string(), "--force"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testing::read_file_text(outside / "precious"), "keep me");
    EXPECT_FALSE(fs::is_symlink(show / "data" / "ende.rlz"));

    fs::remove_all(show / "data");
    fs::create_directory_symlink(outside, show / "data");
    r = cli({"make-data", show.string(), "--force"});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("is a link"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1) << "nothing written through it";

    r = cli({"make-data", (*dir_ / "no" / "such" / "show").string()});
    EXPECT_EQ(r.exit_code, ExitUsage) << r.err;
    EXPECT_TRUE(temporaries_in(*dir_).empty());
    fs::remove_all(show);
    fs::remove_all(outside);
}

// On a full disk, make-data and rlz leave the older files whole and nothing partial:
// make-data all its files or none new.
TEST_F(NothingLost, AFullDiskLeavesTheOlderFilesWhole) {
    const fs::path full = *dir_ / "full";
    fs::create_directories(full);
    if (::geteuid() != 0 || ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full-disk cases are not run";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{full};
    // An older show, then a disk too small for a new one beside it.
    ASSERT_EQ(cli({"make-data", (full / "show").string()}).exit_code, 0);
    const std::string older_module = testing::read_file_text(full / "show" / "szia_any.uuu");
    const auto fill = [&](const char* name, uintmax_t leave) {
        std::ofstream filler(full / name, std::ios::binary);
        const std::string block(4096, 'x');
        while ((leave == 0 || fs::space(full).available > leave + block.size()) &&
               filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush()) {
        }
    };
    fill("filler", 64 * 1024);
    auto r = cli({"make-data", (full / "show").string(), "--force"});
    EXPECT_EQ(r.exit_code, ExitUsage);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(testing::read_file_text(full / "show" / "szia_any.uuu") == older_module) << "the older module whole";
    EXPECT_TRUE(temporaries_in(full).empty());

    const fs::path picture = full / "show" / "data" / "ende.rlz";
    const std::string older_picture = testing::read_file_text(picture);
    // A raw picture to pack, on the other disk.
    std::ofstream(*dir_ / "raw.bin", std::ios::binary) << std::string(64000, '\x07');
    fill("more", 0);
    r = cli({"rlz", "encode", (*dir_ / "raw.bin").string(), picture.string()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(testing::read_file_text(picture) == older_picture) << "the older picture whole";
    r = cli({"rlz", "decode", (full / "show" / "data" / "bamm1.rlz").string(), (full / "big.raw").string()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(full / "big.raw"));
    EXPECT_TRUE(temporaries_in(full).empty());
}

// The messages name the cause and the setting that would help.
TEST_F(NothingLost, MessagesNameTheCauseAndTheSetting) {
    auto r = cli({"play", module().string(), "--headless", "--device", "sb22", "--seconds", "1", "--cpu-speed", "2000"});
    EXPECT_EQ(r.exit_code, ExitCannotStart);
    EXPECT_NE(r.err.find("--cpu-speed 2000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("below --cpu-speed 2000"), std::string::npos) << r.err;
    EXPECT_EQ(cli({"play", module().string(), "--headless", "--device", "sb22", "--seconds", "1", "--cpu-speed", "1999"})
                  .exit_code,
              0);
}

// The same as a user without root's right to read everything: an unreadable picture is
// named, and a picture folder that cannot be searched is not "missing".
TEST_F(NothingLost, UnreadablePicturesAndFoldersAreNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    const fs::path show = *dir_ / "locked show";
    fs::remove_all(show);
    fs::copy(*show_, show, fs::copy_options::recursive);
    fs::permissions(show, fs::perms::all);
    fs::permissions(show / "data", fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(show)) fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(show / "data" / "ende.rlz", fs::perms::none);
    auto as_nobody = [](const std::vector<std::string>& args) {
        const testing::ProgramRun r = testing::run_kadmo_cli_unprivileged(args);
        return std::to_string(r.exit_code) + "\n" + r.err;
    };
    std::string said = as_nobody({show.string(), "--headless", "--seconds", "1"});
    EXPECT_EQ(said.rfind("0\n", 0), 0u) << said;
    EXPECT_NE(said.find("cannot be read, shown black: ende.rlz (Permission denied)"), std::string::npos) << said;

    fs::permissions(show / "data", fs::perms::owner_all);
    said = as_nobody({show.string(), "--headless", "--seconds", "1"});
    EXPECT_EQ(said.rfind("2\n", 0), 0u) << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_EQ(said.find("has no data folder"), std::string::npos) << said;
    fs::permissions(show / "data", fs::perms::all);
    fs::remove_all(show);
}

// A fuzz process's scratch folder goes when it exits.
TEST(FuzzHarness, TheScratchFolderGoesWithTheProcess) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string folder = fuzz::scratch_folder().string();
        if (::write(fds[1], folder.data(), folder.size()) < 0) ::_exit(2);
        ::close(fds[1]);
        // exit() as libFuzzer's own end of a run: the static objects go.
        std::exit(std::filesystem::is_directory(folder) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string folder;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(fs::exists(folder)) << folder;
}

}  // namespace
}  // namespace frontend
