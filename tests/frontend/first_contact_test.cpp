// What a new user reads first: the way to the right command when the show is given a
// module, and the help texts (every option's default, words in place of the parser's).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;
constexpr auto& cli = testing::run_kadmo_cli;

// `kadmo X` where X is a module, or a folder of modules without a show: what is missing,
// and the `kadmo play` command that plays them.
TEST(FirstContact, AModuleGivenAsTheShowSaysHowToPlayIt) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_first_contact_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two songs");
    fs::create_directories(dir / "empty");
    testing::write_short_module(dir / "song.xm");
    testing::write_short_module(dir / "one" / "tune.xm");
    testing::write_short_module(dir / "two songs" / "a.xm");
    testing::write_short_module(dir / "two songs" / "b.xm");
    const struct {
        fs::path given;
        std::string missing;
        std::string play;  // empty: no such hint
    } cases[] = {
        {dir / "song.xm", "is a file, not a folder", "play it with `kadmo play " + (dir / "song.xm").string() + "`"},
        {dir / "one", "has no module file", "play it with `kadmo play " + (dir / "one" / "tune.xm").string() + "`"},
        {dir / "two songs", "has no module file", "2 XM modules: play them with `kadmo play '" + (dir / "two songs").string() + "'/*.xm`"},
        {dir / "empty", "has no module file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.string());
        const testing::ProgramRun r = cli({c.given.string(), "--headless"});
        EXPECT_EQ(r.exit_code, 2);
        const size_t missing = r.err.find(c.missing);
        EXPECT_NE(missing, std::string::npos) << r.err;
        if (c.play.empty()) {
            EXPECT_EQ(r.err.find("kadmo play"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("kadmo make-data DIR"), std::string::npos) << r.err;
        } else {
            EXPECT_GT(r.err.find(c.play), missing) << r.err;
        }
    }
    fs::remove_all(dir);
}

// make-data's README.TXT, where the program's fatal message sends the reader: for a DOS
// reader (ASCII, CR LF), with the PC's cards, the dialog's answers that find them and the keys.
TEST(FirstContact, TheShowFolderHasTheReadmeTheFatalMessageNames) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_readme_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_EQ(cli({"make-data", dir.string()}).exit_code, 0);
    const std::string text = testing::read_file_text(dir / "README.TXT");
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_TRUE((text[i] >= 0x20 && text[i] < 0x7F) || text[i] == '\r' || text[i] == '\n') << i;
        if (text[i] == '\n') {
            ++lines;
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "line " << lines;
        }
    }
    EXPECT_TRUE(text.ends_with("\r\n"));
    for (const char* said : {"UltraSound at 240h and a Sound Blaster Pro\r\nat 220h, IRQ 7",
                             "UltraSound, 240h (Enter, Right Right Enter)",
                             "SB 44 mono or SB 22 srnd, 220h, IRQ 7 (Right Enter, Enter, Enter)",
                             "No sound (Right Right Right Enter)", "Esc "})
        EXPECT_NE(text.find(said), std::string::npos) << said;
    fs::remove_all(dir);
}

// Every option that takes a value says its default; no line keeps the parser's own type
// and range phrases; `kadmo rlz --help` lists its commands.
TEST(FirstContact, HelpShowsEachDefaultInWords) {
    static const std::regex option_with_value("^  (--[a-z-]+) [A-Z]+ +(.*)$");
    static const std::regex parser_phrase("TEXT|UINT|INT|in \\[|\\{256|=1024");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"play", "--help"}, {"xm-info", "--help"}, {"make-data", "--help"}}) {
        const testing::ProgramRun r = cli(args);
        ASSERT_EQ(r.exit_code, 0);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(std::regex_search(line, parser_phrase)) << args[0] << ": " << line;
            std::smatch m;
            if (std::regex_match(line, m, option_with_value)) {
                EXPECT_NE(m[2].str().find("default"), std::string::npos) << args[0] << ": " << m[1];
            }
        }
    }
    const std::string play = cli({"play", "--help"}).out;
    for (const char* shown : {"(default 100)", "--loops N", "(default 1)"})
        EXPECT_NE(play.find(shown), std::string::npos) << shown;

    const testing::ProgramRun rlz = cli({"rlz", "--help"});
    EXPECT_EQ(rlz.exit_code, 0);
    for (const char* command : {"  encode IN OUT.rlz", "  decode IN.rlz", "  info IN.rlz"})
        EXPECT_NE(rlz.out.find(command), std::string::npos) << rlz.out;
}

// A command line that cannot be parsed names the command, says why in words and gives
// the usage.
TEST(FirstContact, ABadCommandLineSaysWhyAndTheUsage) {
    const struct {
        std::vector<std::string> args;
        const char* says;
        const char* usage;
    } cases[] = {
        {{"make-data"}, "kadmo make-data: give DIR, the folder to write\n", "usage: kadmo make-data [OPTIONS] DIR\n"},
        {{"play"}, "kadmo play: give FILE, the XM modules", "usage: kadmo play [OPTIONS] FILE...\n"},
        {{"--cpu-speed", "0"}, "kadmo: --cpu-speed: give a whole number from 1 to 10000, not \"0\"", "usage: kadmo "},
        {{"play", "x.xm", "--loops", "x"}, "kadmo play: --loops: give a whole number from 0 to 65535", "usage: kadmo play"},
        {{"--gus-memory", "500"}, "kadmo: --gus-memory: give 256, 512, 768 or 1024 (KB)", "usage: kadmo "},
        {{"--bogus"}, "kadmo: --bogus: not an option or argument of kadmo", "usage: kadmo "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const testing::ProgramRun r = cli(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace frontend
