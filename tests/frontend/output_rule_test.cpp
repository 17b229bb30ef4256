// The one rule every output follows, for each kind of output onto each kind of target and
// each way a run ends: a FIFO or a device is written in place and stays what it was, a
// link is replaced by the kept file (never written through) and stays when nothing is
// kept, a full disk leaves the older file whole and no temporary, and no temporary is
// ever left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "frontend/runner/interrupt.h"
#include "frontend/runner/runner.h"
#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

enum class Target { Fifo, Device, Link, FullDisk };
enum class Ending { Kept, Refused, Interrupted, Terminated };

const char* target_name(Target t) {
    switch (t) {
        case Target::Fifo: return "FIFO";
        case Target::Device: return "device";
        case Target::Link: return "link";
        case Target::FullDisk: return "full disk";
    }
    return "";
}
const char* ending_name(Ending e) {
    switch (e) {
        case Ending::Kept: return "kept";
        case Ending::Refused: return "refused module";
        case Ending::Interrupted: return "SIGINT";
        case Ending::Terminated: return "SIGTERM";
    }
    return "";
}

struct OutputKind {
    const char* name;
    const char* option;
    const char* file;  // the target's name in its folder
    bool show;         // an option of the show only (else of play)
    bool folder;       // a folder output
    int signal_ms;     // how long into a run the signal comes (the video is encoded after)
};

const OutputKind Kinds[] = {
    {"wav", "--wav", "out.wav", false, false, 250},
    {"timeline", "--timeline", "out.tl", false, false, 250},
    {"screen", "--screen", "out.txt", false, false, 250},
    {"frames", "--frames", "frames", true, true, 250},
    {"video", "--video", "out.mkv", true, false, 60},
};

using testing::temporaries_in;

struct Spawned {
    pid_t pid = -1;
    fs::path out, err;
};

Spawned spawn_kadmo(const std::vector<std::string>& arguments, const fs::path& scratch) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Spawned s;
    s.out = scratch / "kadmo.out";
    s.err = scratch / "kadmo.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

// What a process has written so far (to any file, /dev/null too); 0 once it has ended.
uint64_t bytes_written(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        uint64_t value = 0;
        io >> value;
        if (key == "wchar:") return value;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    stat >> id >> name >> state;
    return state == "Z" || state.empty() ? UINT64_MAX : 0;
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

// Reads a FIFO to its end on a thread of its own, as the program at the other end would.
class FifoReader {
public:
    explicit FifoReader(fs::path path) : thread_([this, path] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            if (received_.size() < 4096) received_.append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 4096)));
            total_ += static_cast<size_t>(n);
        }
        ::close(fd);
    }) {}
    // Ends the reader when no writer ever came (opening the other end lets it go on).
    void finish(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        thread_.join();
    }
    const std::string& received() const { return received_; }
    size_t total() const { return total_; }

private:
    std::string received_;
    size_t total_ = 0;
    std::thread thread_;
};

// A small file system that is full, where the test may make one (root, a tmpfs).
class FullDisk {
public:
    explicit FullDisk(const fs::path& where) : where_(where) {
        fs::create_directories(where_);
        if (::geteuid() != 0 || ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=256k") != 0) return;
        mounted_ = true;
    }
    ~FullDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills what is left with a file of its own.
    void fill() {
        std::ofstream filler(where_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }

private:
    fs::path where_;
    bool mounted_ = false;
};

class OutputRule : public ::testing::TestWithParam<OutputKind> {
protected:
    static void SetUpTestSuite() {
        show_ = new fs::path(testing::write_default_show("output_rule"));
        bad_show_ = new fs::path(testing::write_default_show("output_rule_bad"));
        // A module the player refuses (not an XM file), in a show and alone.
        std::ofstream(*bad_show_ / "szia_any.uuu", std::ios::binary | std::ios::trunc) << "not a module at all";
    }
    static void TearDownTestSuite() {
        fs::remove_all(*show_);
        fs::remove_all(*bad_show_);
        delete show_;
        delete bad_show_;
    }

    // The command line for `kind` onto `target`, a run that is refused or that lasts
    // until a signal, or a short one.
    std::vector<std::string> arguments(const OutputKind& kind, const fs::path& target, Ending ending,
                                       const fs::path& scratch) const {
        const fs::path& show = ending == Ending::Refused ? *bad_show_ : *show_;
        const bool endless = ending == Ending::Interrupted || ending == Ending::Terminated;
        std::vector<std::string> a = {KADMO_BINARY};
        if (!kind.show) a.insert(a.end(), {"play", (show / "szia_any.uuu").string(), "--loops", "0"});
        a.insert(a.end(), {"--headless", "--device", "sb22", "--seconds", endless ? "100000" : "2", kind.option,
                           target.string()});
        // The screen is written at the end only: the sound, beside, shows the run's
        // progress meanwhile.
        if (std::string(kind.name) == "screen")
            a.insert(a.end(), {"--wav", (scratch / "progress.wav").string()});
        if (kind.show) a.push_back(show.string());
        return a;
    }

    static fs::path* show_;
    static fs::path* bad_show_;
};

fs::path* OutputRule::show_ = nullptr;
fs::path* OutputRule::bad_show_ = nullptr;

int expected_exit_code(Ending ending) {
    switch (ending) {
        case Ending::Kept: return 0;
        case Ending::Refused: return ExitCannotStart;
        case Ending::Interrupted: return ExitInterrupted;
        case Ending::Terminated: return ExitTerminated;
    }
    return -1;
}

TEST_P(OutputRule, EveryTargetAndEveryEnding) {
    const OutputKind& kind = GetParam();
    if (std::string(kind.name) == "video" && !testing::find_on_path("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fs::temp_directory_path() / ("kadmo_output_rule_" + std::string(kind.name) + "_" +
                                                      std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    FullDisk full(dir / "full");
    if (!full.mounted())
        std::cout << "[ NOTE     ] the full-disk cases are skipped: this user cannot mount a tmpfs\n";

    for (const Target target : {Target::Fifo, Target::Device, Target::Link, Target::FullDisk}) {
        // A folder output onto a FIFO or a device is a usage error, not a case of the rule.
        if (kind.folder && (target == Target::Fifo || target == Target::Device)) continue;
        if (target == Target::FullDisk && !full.mounted()) continue;
        for (const Ending ending : {Ending::Kept, Ending::Refused, Ending::Interrupted, Ending::Terminated}) {
            SCOPED_TRACE(std::string(kind.name) + " onto a " + target_name(target) + ", " + ending_name(ending));
            const fs::path folder = target == Target::FullDisk ? dir / "full" : dir / "case";
            if (target != Target::FullDisk) {
                fs::remove_all(folder);
                fs::create_directories(folder);
            }
            fs::path path = folder / kind.file;
            const fs::path older = folder / (std::string("older-") + kind.file);
            struct stat device_before {};
            std::unique_ptr<FifoReader> reader;
            switch (target) {
                case Target::Fifo:
                    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                    reader = std::make_unique<FifoReader>(path);
                    break;
                case Target::Device:
                    // The video's container comes from its name: a link of that name to
                    // the device, written through as the device itself.
                    if (std::string(kind.name) == "video")
                        fs::create_symlink("/dev/null", path);
                    else
                        path = "/dev/null";
                    ASSERT_EQ(::stat(path.c_str(), &device_before), 0);
                    break;
                case Target::Link:
                    if (kind.folder) {
                        fs::create_directories(older);
                        std::ofstream(older / "old.png") << "older";
                    } else {
                        std::ofstream(older) << "older";
                    }
                    fs::create_symlink(older.filename(), path);
                    break;
                case Target::FullDisk:
                    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
                    if (kind.folder) {
                        fs::create_directories(path);
                        std::ofstream(path / "old.png") << "older";
                    } else {
                        std::ofstream(path) << "older";
                    }
                    full.fill();
                    break;
            }

            const Spawned run = spawn_kadmo(arguments(kind, path, ending, dir), dir);
            ASSERT_GT(run.pid, 0);
            if (ending == Ending::Interrupted || ending == Ending::Terminated) {
                // Well into the run: once it has written a first block of sound or a
                // picture (a slow build takes long to start), and a while after.
                // (On a full disk nothing is written: the disk ends the run's writes.)
                for (int i = 0; target != Target::FullDisk && i < 800 && bytes_written(run.pid) < 4096; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                std::this_thread::sleep_for(std::chrono::milliseconds(kind.signal_ms));
                ::kill(run.pid, ending == Ending::Interrupted ? SIGINT : SIGTERM);
            }
            const int code = wait_exit_code(run.pid);
            if (reader) reader->finish(path);
            const std::string err = testing::read_file_text(run.err);
            const bool kept = ending == Ending::Kept || ending == Ending::Interrupted || ending == Ending::Terminated;

            EXPECT_TRUE(temporaries_in(folder).empty()) << temporaries_in(folder).front();
            if (target == Target::FullDisk) {
                if (ending != Ending::Refused) {
                    // A signal that comes before anything was to be written (a video before
                    // its first picture) ends the run as it does elsewhere.
                    const bool signal_first = ending != Ending::Kept && code == expected_exit_code(ending);
                    if (!signal_first) {
                        EXPECT_EQ(code, ExitUsage) << err;
                        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
                    }
                } else {
                    // Refused, or the output could not even be opened on the full disk.
                    EXPECT_TRUE(code == ExitCannotStart || code == ExitUsage) << code << err;
                }
                const fs::path old_file = kind.folder ? path / "old.png" : path;
                EXPECT_EQ(testing::read_file_text(old_file), "older") << "the older file stays whole";
                if (kind.folder) {
                    EXPECT_EQ(std::distance(fs::directory_iterator(path), {}), 1);
                }
                fs::remove(folder / "filler");
                continue;
            }
            EXPECT_EQ(code, expected_exit_code(ending)) << err;
            struct stat after {};
            switch (target) {
                case Target::Fifo:
                    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
                    EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the FIFO stays a FIFO";
                    if (kept && std::string(kind.name) == "wav") {
                        // A stream: the header's sizes are unknown.
                        ASSERT_GE(reader->received().size(), 44u);
                        EXPECT_EQ(reader->received().substr(0, 4), "RIFF");
                        EXPECT_EQ(reader->received().substr(4, 4), std::string(4, '\xFF'));
                        EXPECT_EQ(reader->received().substr(40, 4), std::string(4, '\xFF'));
                    }
                    if (kept && std::string(kind.name) == "timeline") {
                        EXPECT_NE(reader->received().find("row\t"), std::string::npos);
                    }
                    if (kept && std::string(kind.name) == "screen") {
                        EXPECT_NE(reader->received().find("ZOT"), std::string::npos);
                    }
                    if (std::string(kind.name) == "screen" && !kept) {
                        EXPECT_EQ(reader->total(), 0u);
                    }
                    break;
                case Target::Device:
                    ASSERT_EQ(::stat(path.c_str(), &after), 0);
                    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "/dev/null stays the device";
                    EXPECT_EQ(after.st_rdev, device_before.st_rdev);
                    break;
                case Target::Link:
                    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
                    if (kind.folder) {
                        // A link to a folder is the folder named: the new pictures go into
                        // it when the run is kept, and none when not.
                        EXPECT_TRUE(S_ISLNK(after.st_mode));
                        const auto pictures = std::distance(fs::directory_iterator(older), {});
                        if (kept) {
                            EXPECT_GT(pictures, 1);
                        } else {
                            EXPECT_EQ(pictures, 1);
                        }
                        EXPECT_EQ(testing::read_file_text(older / "old.png"), "older");
                    } else {
                        EXPECT_EQ(S_ISLNK(after.st_mode), !kept) << "a kept file replaces the link";
                        EXPECT_EQ(testing::read_file_text(older), "older") << "the link's file is not written";
                        if (kept) {
                            EXPECT_GT(fs::file_size(path), 5u);
                        }
                    }
                    break;
                case Target::FullDisk: break;
            }
        }
    }
    fs::remove_all(dir / "case");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputRule, ::testing::ValuesIn(Kinds),
                         [](const ::testing::TestParamInfo<OutputKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace frontend
