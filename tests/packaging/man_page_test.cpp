// The manual page that the build makes says what the commands' --help says: each command
// has its subsection, with every option and every line of its help; every subcommand is
// there; the exit statuses are the runner's and the keys are keys the program knows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "frontend/cli/cli.h"
#include "frontend/runner/interrupt.h"
#include "frontend/runner/key_script.h"
#include "frontend/runner/runner.h"

namespace {

// Roff source as the text a reader sees: the font changes and escapes taken out.
std::string unescape(std::string line) {
    // The order matters: \e comes last, because the backslash it leaves could otherwise start
    // another escape. \efB must read as \fB, but with \e first it would become a font change and
    // vanish.
    static const std::vector<std::pair<std::string, std::string>> escapes = {
        {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\&", ""}, {"\\-", "-"}, {"\\(dq", "\""}, {"\\e", "\\"}};
    // Each search starts again at the front of the line. That ends because every replacement is
    // shorter than what it replaces.
    for (const auto& [from, to] : escapes)
        for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
    return line;
}

// Joins the words with single spaces and drops white space at both ends, so indentation, columns
// and line breaks do not count when help and page are compared. Blank text gives an empty string.
std::string normalised(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

// A section or subsection of the page: its items' terms and all its text.
struct Part {
    std::vector<std::string> terms;
    // The terms are in here too, in page order, so a help line that holds both an option and its
    // description can be found as one piece.
    std::string text;
};

// The page's parts by heading (.SH and .SS alike).
std::map<std::string, Part> read_page(const std::string& path) {
    std::ifstream in(path);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. An
    // unreadable page gives an empty map.
    EXPECT_TRUE(in) << path;
    std::map<std::string, Part> parts;
    // Points into the map. std::map does not move its elements when others are inserted, so the
    // pointer stays good until the next heading replaces it.
    Part* part = nullptr;
    bool term_next = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0) {
            std::string heading = unescape(line.substr(4));
            // A heading with spaces may be quoted in the source: "EXIT STATUS" loses its first and
            // last character and becomes the key EXIT STATUS.
            if (heading.size() >= 2 && heading.front() == '"') heading = heading.substr(1, heading.size() - 2);
            part = &parts[heading];
            continue;
        }
        if (line == ".TP") {
            term_next = true;
            continue;
        }
        // Other requests are skipped with whatever text stands on their line, and so is all before
        // the first heading. The test is on the raw line, so text that begins with \& and a dot is
        // kept. A request between .TP and its term leaves term_next set.
        if (line.rfind(".", 0) == 0 || !part) continue;
        const std::string text = unescape(line);
        if (term_next) part->terms.push_back(text);
        term_next = false;
        part->text += " " + text;
    }
    // Done once the parts are complete, so a sentence that the source breaks over two lines
    // matches a help line that has it on one.
    for (auto& [heading, p] : parts) p.text = normalised(p.text);
    return parts;
}

// Calls the command line code inside this process, not the built binary. Empty args give the help
// of kadmo itself.
std::string help_of(std::vector<std::string> args) {
    args.push_back("--help");
    std::ostringstream out, err;
    EXPECT_EQ(frontend::run_cli(args, out, err), 0) << err.str();
    return out.str();
}

std::set<std::string> option_names(const std::vector<std::string>& lines) {
    // Takes the long name at the start of a line, after a short form if there is one: "-h,--help"
    // gives --help. The match stops at the first character that cannot be in a name, so a value's
    // placeholder is left out. An option with a short form only gives nothing.
    static const std::regex option(R"(^(?:-[a-z],)?(--[a-z][a-z0-9-]*))");
    std::set<std::string> names;
    for (const std::string& line : lines) {
        std::smatch m;
        const std::string t = normalised(line);
        if (std::regex_search(t, m, option)) names.insert(m[1]);
    }
    return names;
}

class ManPage : public ::testing::Test {
protected:
    void SetUp() override { page = read_page(KADMO_MAN_PAGE); }
    std::map<std::string, Part> page;
};

TEST_F(ManPage, EachCommandHasItsHelpWhole) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"play"}, {"xm-info"}, {"rlz", "encode"}, {"rlz", "decode"}, {"rlz", "info"}, {"make-data"}}) {
        std::string name = "kadmo";
        for (const std::string& a : args) name += " " + a;
        SCOPED_TRACE(name);
        std::istringstream help(help_of(args));
        std::string usage;
        std::vector<std::string> lines, option_lines;
        bool in_subcommands = false;
        for (std::string line; std::getline(help, line);) {
            if (line.empty()) in_subcommands = false;
            if (line == "Subcommands:") in_subcommands = true;
            // The list of subcommands is left to EverySubcommandHasASubsection, and headings such
            // as "Options:" need not be in the page. Skipping empty lines here also makes line[0]
            // below valid.
            if (in_subcommands || line.empty() || line.back() == ':') continue;
            // The usage comes either after "Usage: " or as the first line that begins with the
            // command's name. Later lines that begin so are ordinary text to be found in the page.
            if (line.rfind("Usage: ", 0) == 0) usage = line.substr(7);
            else if (usage.empty() && line.rfind(name + " ", 0) == 0) usage = line;
            else lines.push_back(line);
            // An option line goes into both lists: its name is compared as a set, its wording as
            // text.
            if (line.rfind("  -", 0) == 0) option_lines.push_back(line);
        }
        ASSERT_FALSE(usage.empty());
        // The subsection's heading must be the usage line to the letter, so a change to a
        // command's arguments must be made in the page as well.
        const auto found = page.find(usage);
        ASSERT_NE(found, page.end()) << "no subsection \"" << usage << "\"";
        const Part& part = found->second;
        // Equality works both ways: an option that the page still has after the help lost it fails
        // too.
        EXPECT_EQ(option_names(part.terms), option_names(option_lines));
        // Prose that several commands' help share (after their lists) is in the page once.
        std::string page_text;
        for (const auto& [heading, p] : page) page_text += p.text + " ";
        for (const std::string& line : lines) {
            // Indented lines belong to this command and must be in its own part; a line that
            // starts at the margin may be anywhere in the page.
            const bool prose = line[0] != ' ';
            EXPECT_NE((prose ? page_text : part.text).find(normalised(line)), std::string::npos)
                << "not in the page: " << line;
        }
    }
}

TEST_F(ManPage, EverySubcommandHasASubsection) {
    std::istringstream help(help_of({}));
    bool in_subcommands = false;
    int subcommands = 0;
    for (std::string line; std::getline(help, line);) {
        if (line.empty()) in_subcommands = false;
        if (line == "Subcommands:") {
            in_subcommands = true;
        } else if (in_subcommands) {
            // "  play   Play a module" gives "kadmo play ". The space at the end keeps one command
            // from matching a longer name, and "kadmo rlz " is satisfied by the heading of any of
            // its subcommands.
            const std::string command = "kadmo " + normalised(line).substr(0, normalised(line).find(' ')) + " ";
            ++subcommands;
            bool documented = false;
            for (const auto& [heading, part] : page) documented = documented || heading.rfind(command, 0) == 0;
            EXPECT_TRUE(documented) << command << "has no subsection";
        }
    }
    // Without a lower bound the test would pass with nothing checked if the "Subcommands:" heading
    // changed.
    EXPECT_GE(subcommands, 4);
}

TEST_F(ManPage, ExitStatusesAreTheRunnersAndKeysAreKnown) {
    // operator[] makes an empty part for a missing heading, so a page without this section fails
    // the comparison below.
    std::set<std::string> statuses(page["EXIT STATUS"].terms.begin(), page["EXIT STATUS"].terms.end());
    const std::set<std::string> codes = {"0",
                                         std::to_string(frontend::ExitCannotStart),
                                         std::to_string(frontend::ExitUsage),
                                         std::to_string(frontend::ExitMachineFault),
                                         std::to_string(frontend::ExitStopped),
                                         std::to_string(frontend::ExitInternalError),
                                         std::to_string(frontend::ExitInterrupted),
                                         std::to_string(frontend::ExitHangUp),
                                         std::to_string(frontend::ExitQuit),
                                         std::to_string(frontend::ExitTerminated)};
    EXPECT_EQ(statuses, codes);

    // The keys the page names for the dialog and the show are the emulated keyboard's
    // (the names --keys takes); q is the terminal's, F11, F12 the window's own.
    const std::set<std::string> not_emulated = {"q", "F11", "F12", "Other keys"};
    int keys = 0;
    for (const auto& [heading, part] : page) {
        if (heading != "The setup dialog" && heading != "The show and play" && heading != "The window") continue;
        for (const std::string& term : part.terms) {
            // One term may name several keys: "F11, F12" is split at the comma and normalised
            // drops the space before F12.
            std::istringstream names(term);
            for (std::string key; std::getline(names, key, ',');) {
                key = normalised(key);
                ++keys;
                if (!not_emulated.count(key)) {
                    EXPECT_TRUE(frontend::key_by_name(key)) << key;
                }
            }
        }
    }
    // Guards against renamed headings, which would leave the loop with no keys to check. The names
    // in not_emulated count here too.
    EXPECT_GE(keys, 8);
}

#ifdef KADMO_HAVE_SDL
// The font file the page names is the default that --font's help gives.
TEST_F(ManPage, TheFontFileIsTheDefaultThatHelpNames) {
    int fonts = 0;
    for (const std::string& term : page["FILES"].terms) {
        if (term.find("/consolefonts/") == std::string::npos) continue;
        ++fonts;
        EXPECT_NE(help_of({}).find("(default " + term + ")"), std::string::npos) << term;
    }
    // Exactly one term must be a console font, so the loop cannot pass by finding none.
    EXPECT_EQ(fonts, 1);
}
#endif

}  // namespace
