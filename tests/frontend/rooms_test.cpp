// docs/ARCHITECTURE.md lists frontend/'s rooms in an order: a room includes the rooms
// listed before it, never one after it. This holds every frontend/ file's includes to
// that list, and every room folder to being in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// The rooms in the order the architecture's section lists them ("- `outputs/`: ...").
std::map<std::string, int> listed_rooms() {
    std::ifstream in(std::string(KADMO_SOURCE_DIR) + "/docs/ARCHITECTURE.md");
    std::map<std::string, int> rank;
    static const std::regex item("^- `([a-z_]+)/`:");
    bool in_section = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## The front end's rooms";
        std::smatch m;
        if (in_section && std::regex_search(line, m, item)) rank.emplace(m[1], static_cast<int>(rank.size()));
    }
    return rank;
}

TEST(FrontendRooms, EachIncludesOnlyTheRoomsListedBeforeIt) {
    const std::map<std::string, int> rank = listed_rooms();
    ASSERT_GE(rank.size(), 8u) << "docs/ARCHITECTURE.md lists the rooms";
    static const std::regex include("^#include \"frontend/([a-z_]+)/");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KADMO_SOURCE_DIR) / "frontend")) {
        const fs::path& path = entry.path();
        if (entry.is_directory() && path.parent_path().filename() == "frontend") {
            EXPECT_TRUE(rank.count(path.filename().string())) << path << " is a room the architecture does not list";
        }
        if (path.extension() != ".cpp" && path.extension() != ".h") continue;
        const std::string room = fs::relative(path, fs::path(KADMO_SOURCE_DIR) / "frontend").begin()->string();
        ASSERT_TRUE(rank.count(room)) << path;
        ++files;
        std::ifstream in(path);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const auto used = rank.find(m[1]);
            ASSERT_NE(used, rank.end()) << path << ":" << number << " includes from an unlisted room";
            EXPECT_LE(used->second, rank.at(room)) << path << ":" << number << ": " << line;
        }
    }
    EXPECT_GT(files, 50);
}

}  // namespace
