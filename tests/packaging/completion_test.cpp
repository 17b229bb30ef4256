// The bash completion, run in bash with bash-completion as a shell runs it on Tab: the
// commands, their options (read from the built kadmo's --help), option values and the
// files each argument takes. Skipped where bash-completion is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "frontend/runner/key_script.h"
#include "tests/frontend/show_run.h"

namespace {

namespace fs = std::filesystem;
using frontend::testing::run_program;

constexpr const char* BashCompletion = "/usr/share/bash-completion/bash_completion";

// Sets up the line as bash does for a completion (the words, the cursor at the end) and
// prints what the completion offers, one a line.
constexpr const char* CompleteScript = R"(
source /usr/share/bash-completion/bash_completion
source "$KADMO_COMPLETION_FILE"
cd "$KADMO_COMPLETION_DIR" || exit 1
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
# the line as typed: bash makes "=" a word of its own
COMP_LINE=$1
for ((i = 2; i <= $#; i++)); do
    if [[ ${!i} == = || ${COMP_WORDS[i - 2]} == = ]]; then COMP_LINE+=${!i}; else COMP_LINE+=" ${!i}"; fi
done
COMP_POINT=${#COMP_LINE}
_kadmo "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        bash = frontend::testing::find_on_path("bash");
        if (!bash || !fs::exists(BashCompletion)) GTEST_SKIP() << "bash-completion is not installed";
        dir = fs::temp_directory_path() / ("kadmo_completion_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        scratch = dir.string() + "_run";  // the runs' output, outside the folder completed in
        fs::create_directories(scratch);
        for (const char* file : {"a.xm", "B.XM", "notes.txt", "pic.png", "pic.rlz"}) std::ofstream(dir / file) << "x";
        ::setenv("KADMO_COMPLETION_FILE", (fs::path(KADMO_SOURCE_DIR) / "packaging/kadmo.bash-completion").c_str(), 1);
        ::setenv("KADMO_COMPLETION_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
        if (!scratch.empty()) fs::remove_all(scratch);
    }

    // What Tab offers after `kadmo WORDS...` (the last word the one being typed).
    std::set<std::string> complete(const std::vector<std::string>& words) {
        std::vector<std::string> argv{bash->string(), "--norc", "--noprofile", "-c", CompleteScript, "bash",
                                      KADMO_BINARY};
        argv.insert(argv.end(), words.begin(), words.end());
        const auto run = run_program(argv, scratch);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::set<std::string> offered;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) offered.insert(line);
        return offered;
    }

    std::optional<fs::path> bash;
    fs::path dir, scratch;
};

TEST_F(Completion, CommandsOptionsAndFiles) {
    using Set = std::set<std::string>;
    const struct {
        std::vector<std::string> words;
        Set offered;
    } cases[] = {
        {{""}, {"play", "xm-info", "rlz", "make-data", "sub"}},  // a command or the show's folder
        {{"sub", ""}, {"sub"}},                                    // after the folder, no command
        {{"--de"}, {"--device"}},
        {{"--irq", ""}, {"3", "5", "7"}},
        {{"--device", "=", "sb"}, {"sb44", "sb22"}},
        {{"--headless", "--gus-memory", "5"}, {"512"}},
        {{"play", ""}, {"a.xm", "B.XM", "sub"}},  // modules, either case
        {{"play", "no"}, {"notes.txt"}},          // any file, when no module matches
        {{"play", "--lo"}, {"--loops"}},
        {{"play", "--fr"}, {}},                   // the show's options are not play's
        {{"xm-info", "--pat"}, {"--patterns"}},
        {{"play", "--wav", ""}, {"sub"}},
        {{"play", "--wav-dir", ""}, {"sub"}},  // a folder
        {{"play", "--transcript", ""}, {"a.xm", "B.XM", "notes.txt", "pic.png", "pic.rlz", "sub"}},
        {{"play", "--jobs", ""}, {}},  // a number: no module offered
        {{"play", "--seek", ""}, {}},
        {{"--format", "flac", ""}, {"play", "xm-info", "rlz", "make-data", "sub"}},  // a value, not the folder
        {{"make-data", ""}, {"sub"}},
        {{"rlz", ""}, {"encode", "decode", "info"}},
        {{"rlz", "encode", ""}, {"pic.png", "sub"}},
        {{"rlz", "encode", "pic.png", ""}, {"pic.rlz", "sub"}},
        {{"rlz", "decode", "pic.rlz", ""}, {"pic.png", "sub"}},
        {{"rlz", "encode", "--var"}, {"--variant"}},
    };
    for (const auto& c : cases) {
        std::string line = "kadmo";
        for (const std::string& w : c.words) line += " " + w;
        EXPECT_EQ(complete(c.words), c.offered) << line;
    }
}

TEST_F(Completion, DeviceNamesAreTheOnesTheDialogTakes) {
    std::set<frontend::DialogDevice> devices;
    for (const std::string& name : complete({"--device", ""})) devices.insert(frontend::parse_dialog_device(name));
    EXPECT_EQ(devices.size(), 4u);
}

}  // namespace
