// The README's usage and options (its "Using kadmo" part, up to the tests) name the same
// options as the commands' --help: none missing, none that does not exist.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "frontend/cli/cli.h"

namespace frontend {
namespace {

std::set<std::string> options_in(const std::string& text) {
    static const std::regex option("--[a-z][a-z0-9-]*");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST(Readme, TheOptionsItListsAreTheOnesHelpLists) {
    std::set<std::string> help;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"},
             {"play", "--help"},
             {"xm-info", "--help"},
             {"make-data", "--help"},
             {"rlz", "--help"},
             {"rlz", "encode", "--help"},
             {"rlz", "decode", "--help"},
             {"rlz", "info", "--help"}}) {
        std::ostringstream out, err;
        ASSERT_EQ(run_cli(args, out, err), 0) << args[0];
        for (const std::string& o : options_in(out.str())) help.insert(o);
    }

    std::ifstream in(std::string(KADMO_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in) << "README.md";
    // The usage block and the option tables of the part on using kadmo.
    std::string listed;
    // A build without the window has no window options to list.
#ifdef KADMO_HAVE_SDL
    const bool with_window = true;
#else
    const bool with_window = false;
#endif
    bool in_part = false, in_block = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) in_part = line == "## Using kadmo" || (with_window && line == "## The window");
        if (!in_part) continue;
        if (line.rfind("```", 0) == 0) {
            in_block = !in_block;
            continue;
        }
        if (in_block || line.rfind("|", 0) == 0) listed += line + "\n";
    }
    const std::set<std::string> readme = options_in(listed);
    for (const std::string& o : help) {
        if (o == "--help") continue;
        EXPECT_TRUE(readme.count(o)) << o << " is in --help but not in the README";
    }
    for (const std::string& o : readme) EXPECT_TRUE(help.count(o)) << o << " is in the README but not in --help";
}

}  // namespace
}  // namespace frontend
