// Every #include of the tree against the "Who may include whom" table of
// docs/ARCHITECTURE.md, which this test reads: the table is the one statement of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = KADMO_SOURCE_DIR;

// One row of the table: the files it governs and what they may include. A path ending in
// '/' is a folder and everything below it; "*" is every file.
struct Rule {
    std::vector<std::string> files;
    std::vector<std::string> allowed;
};

bool covers(const std::string& pattern, const std::string& path) {
    if (pattern == "*") return true;
    if (pattern.back() == '/') return path.compare(0, pattern.size(), pattern) == 0;
    return path == pattern;
}

std::vector<std::string> backticked(const std::string& cell) {
    std::vector<std::string> paths;
    static const std::regex path("`([^`]+)`");
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), path); it != std::sregex_iterator(); ++it)
        paths.push_back((*it)[1]);
    return paths;
}

// The rows of the table under "## Who may include whom" (the header and the separator
// line left out).
std::vector<Rule> read_table(std::string& problem) {
    std::ifstream in(source_dir / "docs/ARCHITECTURE.md");
    std::string line;
    while (std::getline(in, line) && line != "## Who may include whom") {
    }
    std::vector<Rule> rules;
    bool in_table = false;
    int row = 0;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) break;
        if (line.rfind("|", 0) != 0) {
            if (in_table) break;
            continue;
        }
        in_table = true;
        if (++row <= 2) continue;
        const size_t second = line.find('|', 1);
        const size_t third = second == std::string::npos ? second : line.find('|', second + 1);
        if (third == std::string::npos) {
            problem = "a row of two cells expected: " + line;
            return {};
        }
        rules.push_back({backticked(line.substr(1, second - 1)), backticked(line.substr(second + 1, third - second - 1))});
    }
    if (rules.empty()) problem = "no table under \"## Who may include whom\" in docs/ARCHITECTURE.md";
    return rules;
}

bool is_cpp(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".cc" || e == ".c";
}

// The tree's C++ files as paths from the source folder, without hidden folders and build
// trees (those with a CMakeCache.txt).
std::vector<std::string> tree_files() {
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(source_dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory() && (p.filename().string().front() == '.' || fs::exists(p / "CMakeCache.txt"))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && is_cpp(p)) files.push_back(fs::relative(p, source_dir).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The tree's top folders: an include starting with one of them names a file of the tree.
bool names_tree_file(const std::string& include) {
    const size_t slash = include.find('/');
    return slash != std::string::npos && fs::is_directory(source_dir / include.substr(0, slash));
}

struct Include {
    int line;
    std::string path;  // from the source folder
};

// The includes of a file that name files of the tree: rooted paths, and quoted ones found
// beside the file. The others are library headers.
std::vector<Include> tree_includes(const std::string& file) {
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> includes;
    std::ifstream in(source_dir / file);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        std::smatch m;
        if (!std::regex_search(text, m, directive)) continue;
        const std::string name = m[2];
        if (names_tree_file(name)) {
            includes.push_back({number, name});
        } else if (m[1] == "\"") {
            const fs::path beside = fs::path(file).parent_path() / name;
            if (fs::exists(source_dir / beside)) includes.push_back({number, beside.lexically_normal().generic_string()});
        }
    }
    return includes;
}

bool allowed(const std::vector<Rule>& rules, const std::string& file, const std::string& include) {
    for (const Rule& rule : rules)
        if (std::any_of(rule.files.begin(), rule.files.end(), [&](const std::string& f) { return covers(f, file); }) &&
            std::any_of(rule.allowed.begin(), rule.allowed.end(), [&](const std::string& a) { return covers(a, include); }))
            return true;
    return false;
}

bool governed(const std::vector<Rule>& rules, const std::string& file) {
    return std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) {
        return std::any_of(rule.files.begin(), rule.files.end(), [&](const std::string& f) { return covers(f, file); });
    });
}

class IncludeRules : public ::testing::Test {
protected:
    void SetUp() override {
        std::string problem;
        rules = read_table(problem);
        ASSERT_TRUE(problem.empty()) << problem;
    }
    std::vector<Rule> rules;
};

TEST_F(IncludeRules, EveryIncludeOfTheTreeIsAllowedByTheTable) {
    std::ostringstream violations;
    for (const std::string& file : tree_files()) {
        if (!governed(rules, file)) {
            violations << file << ": no row of the table covers it\n";
            continue;
        }
        for (const Include& include : tree_includes(file))
            if (!allowed(rules, file, include.path))
                violations << file << ":" << include.line << ": includes " << include.path << "\n";
    }
    if (!violations.str().empty())
        ADD_FAILURE() << "includes that docs/ARCHITECTURE.md's table does not allow:\n" << violations.str();
}

// The table names files and folders that exist: a moved header is moved in the table too.
TEST_F(IncludeRules, TheTableNamesPathsOfTheTree) {
    for (const Rule& rule : rules) {
        std::vector<std::string> paths = rule.files;
        paths.insert(paths.end(), rule.allowed.begin(), rule.allowed.end());
        for (const std::string& path : paths)
            EXPECT_TRUE(path == "*" || fs::exists(source_dir / path)) << path;
    }
}

// The rules as the table reads, on a few includes that matter: the program's folders are
// checked like the others, and a front end's room is part of frontend/.
TEST_F(IncludeRules, TheTableDecidesAsItReads) {
    const struct {
        const char* file;
        const char* include;
        bool allowed;
    } cases[] = {
        {"host/host.cpp", "player/zot.h", true},
        {"host/host.cpp", "player/xm_loader.h", false},
        {"host/host.cpp", "playhost/play_host.h", false},
        {"player/zot.cpp", "host/host.h", false},
        {"engine/effects.cpp", "machine/machine.h", false},
        {"machine/vga.cpp", "platform/platform.h", false},
        {"platform/stub/stub_platform.cpp", "machine/machine.h", false},
        {"frontend/some_room/a.cpp", "machine/machine.h", true},
        {"frontend/some_room/a.cpp", "player/player_state.h", false},
        {"fuzz/a.cpp", "fuzz/fuzz_harness.h", true},
        {"frontend/a.cpp", "fuzz/fuzz_harness.h", false},
        {"tests/a_test.cpp", "player/player_state.h", true},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed(rules, c.file, c.include), c.allowed) << c.file << " -> " << c.include;
}

}  // namespace
