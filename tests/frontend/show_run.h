// Helpers for tests that run the default show: the show folder written once per test
// suite, a headless run of it through the runner with the command line's arguments, a
// run of a program (the built kadmo, ffmpeg) with an argument vector, and the files a
// run leaves.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/cli/cli.h"
#include "frontend/runner/runner.h"
#include "tools/show_data.h"
#include "tools/xm_writer.h"

extern char** environ;

namespace frontend::testing {

// The program `name` in one of PATH's folders, if it is there and may be run.
inline std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The process's current folder moved to `to` for the object's life.
class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~ScopedCurrentPath() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

private:
    std::filesystem::path old_;
};

inline std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `kadmo make-data` into a fresh temporary folder named after `tag` and the process.
inline std::filesystem::path write_default_show(const std::string& tag) {
    const auto folder = std::filesystem::temp_directory_path() / ("kadmo_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::string error;
    EXPECT_TRUE(tools::write_show_data(folder, [](const std::string&) {}, error)) << error;
    return folder;
}

// A module of one 4-row pattern at speed 6, 125 BPM (a row every 6 ticks of 20 ms), on
// `orders` order positions, written to `path` (a longer pattern or speed when given; a
// larger sample, which takes the UltraSound's upload about 5.8 us a byte at 100 %).
inline std::filesystem::path write_short_module(const std::filesystem::path& path, size_t orders = 1,
                                                uint16_t rows = 4, uint16_t speed = 6, size_t sample_bytes = 64) {
    tools::XmModule m;
    m.channels = 2;
    m.tempo = speed;
    m.orders.assign(orders, 0);
    tools::XmPattern p(rows, 2);
    p.at(0, 0).note = tools::xm_note(0, 4);
    p.at(0, 0).instrument = 1;
    m.patterns.push_back(p);
    tools::XmInstrument instrument;
    tools::XmSample sample;
    sample.set_8bit(std::vector<int8_t>(sample_bytes, 40));
    instrument.samples.push_back(sample);
    m.instruments.push_back(instrument);
    tools::write_xm_file(m, path);
    return path;
}

struct ShowRun {
    int exit_code = -1;
    std::string transcript;  // standard output
    std::string errors;      // standard error
};

// The show from `dir`, headless, with the settings the command line makes of `arguments`.
inline ShowRun run_show_headless(const std::filesystem::path& dir, RunArguments arguments) {
    arguments.headless = true;
    ShowRequest request;
    request.dir = dir;
    request.settings = make_run_settings(arguments, false);
    std::ostringstream transcript, errors;
    ShowRun r;
    r.exit_code = run_show(request, transcript, errors);
    r.transcript = transcript.str();
    r.errors = errors.str();
    return r;
}

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// `kadmo ARGS...` in this process, through the command line's own entry.
inline ProgramRun run_kadmo_cli(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    ProgramRun r;
    r.exit_code = run_cli(arguments, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The same as a user without root's right to read everything (the tests may run as
// root): in a child process that has given up its rights.
inline ProgramRun run_kadmo_cli_unprivileged(const std::vector<std::string>& args) {
    if (::geteuid() != 0) return run_kadmo_cli(args);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        const ProgramRun r = run_kadmo_cli(args);
        const std::string message = std::to_string(r.exit_code) + "\n" + r.err;
        if (::write(fds[1], message.data(), message.size()) < 0) ::_exit(98);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramRun r;
    const size_t newline = message.find('\n');
    if (newline == std::string::npos) return r;
    r.exit_code = std::stoi(message.substr(0, newline));
    r.err = message.substr(newline + 1);
    return r;
}

// Every name below `folder` that is a temporary of kadmo's (".kadmo-...").
inline std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.path().filename().string().find(".kadmo-") != std::string::npos) found.push_back(entry.path());
    return found;
}

// Runs a program with an argument vector; `path` replaces PATH in its environment when
// given. Standard output and error are collected through files in `scratch`.
inline ProgramRun run_program(const std::vector<std::string>& arguments, const std::filesystem::path& scratch,
                              const std::optional<std::string>& path = std::nullopt) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (!path || std::string(*e).rfind("PATH=", 0) != 0) environment.emplace_back(*e);
    if (path) environment.push_back("PATH=" + *path);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::filesystem::path out = scratch / "program.out", err = scratch / "program.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun r;
    if (spawned != 0) {
        r.err = "cannot run " + arguments[0];
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file_text(out);
    r.err = read_file_text(err);
    return r;
}

}  // namespace frontend::testing
