// Helpers for tests that run the default show through the runner: the show folder
// written once per test suite, a headless run of it with the command line's arguments,
// and the files a run leaves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "frontend/cli.h"
#include "frontend/runner.h"
#include "tools/show_data.h"

namespace frontend::testing {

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

}  // namespace frontend::testing
