// kadmo installed as a user installs it: the Debian package that CPack builds from this
// build folder (its files, its fields, its dependencies), and `cmake --install` into a
// prefix, whose desktop launcher runs the show and plays a module opened with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/frontend/show_run.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;
using frontend::testing::find_on_path;
using frontend::testing::read_file_text;
using frontend::testing::run_program;

// The files every installation has, under its prefix.
const std::set<std::string> InstalledFiles = {
    "bin/kadmo",
    "libexec/kadmo/kadmo-desktop",
    "share/applications/kadmo.desktop",
    "share/bash-completion/completions/kadmo",
    "share/doc/kadmo/FIDELITY.md",
    "share/doc/kadmo/README.md",
    "share/icons/hicolor/128x128/apps/kadmo.png",
    "share/icons/hicolor/64x64/apps/kadmo.png",
    "share/man/man1/kadmo.1.gz",
};

// Paths come back relative to root, so the set compares directly with InstalledFiles, and a file
// too many fails the test just as a missing one does. Directories are not listed, so an empty one
// goes unnoticed. A root that does not exist makes the iterator throw.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Gives the first line that begins with start, whole and without its newline. No match gives an
// empty string, so a key missing from the desktop entry shows up as a failed comparison.
std::string line_starting(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folder. A leftover from an earlier process with the same id is removed before
        // use.
        scratch = fs::temp_directory_path() / ("kadmo_install_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    // This runs after a failed ASSERT or a skip in the test body too, so the unpacked trees do not
    // pile up in the temporary folder.
    void TearDown() override { fs::remove_all(scratch); }

    // The installed tree's own checks: the desktop entry runs the launcher of the same
    // prefix and opens XM modules; the icons are the sizes their folders say.
    void check_tree(const fs::path& root, const std::string& prefix) {
        // root is where the tree lies now, prefix the path its files must name. For the unpacked
        // package these differ (scratch/root/usr and /usr); for cmake --install they are the same
        // folder.
        EXPECT_EQ(files_under(root), InstalledFiles);
        const std::string desktop = read_file_text(root / "share/applications/kadmo.desktop");
        EXPECT_EQ(line_starting(desktop, "Exec="), "Exec=" + prefix + "/libexec/kadmo/kadmo-desktop %F");
        EXPECT_EQ(line_starting(desktop, "MimeType="), "MimeType=audio/x-xm;");
        EXPECT_EQ(line_starting(desktop, "Icon="), "Icon=kadmo");
        EXPECT_EQ(line_starting(read_file_text(root / "libexec/kadmo/kadmo-desktop"), "kadmo="),
                  "kadmo=" + prefix + "/bin/kadmo");
        // The validator is optional: without it only this check drops out, while gzip further down
        // is required.
        if (const auto validate = find_on_path("desktop-file-validate")) {
            const auto run = run_program({validate->string(), (root / "share/applications/kadmo.desktop").string()}, scratch);
            EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        }
        for (const int size : {64, 128}) {
            tools::Image icon;
            std::string error;
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            // A failed ASSERT leaves check_tree only, not the test that called it, which goes on
            // with its next step.
            ASSERT_TRUE(tools::read_png((root / "share/icons/hicolor" / folder / "apps/kadmo.png").string(), icon, error))
                << error;
            EXPECT_EQ(icon.width, size);
            EXPECT_EQ(icon.height, size);
        }
        // gzip -dc: the page as the build made it
        const auto gunzip = find_on_path("gzip");
        ASSERT_TRUE(gunzip);
        const auto page = run_program({gunzip->string(), "-dc", (root / "share/man/man1/kadmo.1.gz").string()}, scratch);
        // Comparing the unpacked text leaves the compression level and the gzip header out of it.
        EXPECT_EQ(page.out, read_file_text(KADMO_MAN_PAGE));
    }

    // Each run gets this folder for its output. The trees under test are subfolders of it, so what
    // the runs leave here is not counted by files_under.
    fs::path scratch;
};

TEST_F(Installed, DebianPackageHoldsEverythingAndDependsOnTheLibrariesItLinks) {
    const auto dpkg_deb = find_on_path("dpkg-deb");
    const auto dpkg = find_on_path("dpkg");
    if (!dpkg_deb || !dpkg) GTEST_SKIP() << "dpkg-deb is not installed";
    // -B puts the package under scratch, so the test finds its own result there and not one that
    // an earlier cpack left in the build folder.
    const auto cpack = run_program({KADMO_CPACK, "-G", "DEB", "-B", (scratch / "out").string(), "--config",
                                    std::string(KADMO_BUILD_DIR) + "/CPackConfig.cmake"},
                                   scratch);
    ASSERT_EQ(cpack.exit_code, 0) << cpack.out << cpack.err;
    const std::string arch = run_program({dpkg->string(), "--print-architecture"}, scratch).out;
    // The architecture is cut at its newline: version 1.2.3 and "amd64\n" give
    // kadmo_1.2.3_amd64.deb.
    const fs::path deb =
        scratch / "out" / ("kadmo_" + std::string(KADMO_PACKAGE_VERSION) + "_" + arch.substr(0, arch.find('\n')) + ".deb");
    ASSERT_TRUE(fs::exists(deb)) << deb << "\n" << cpack.out;

    // Reads one control field and drops the newlines at its end: for "kadmo\n" the last other
    // character is at 4, so 5 are kept. For empty output find_last_not_of gives npos, which wraps
    // to 0 when 1 is added, and the result is empty.
    const auto field = [&](const std::string& name) {
        const auto run = run_program({dpkg_deb->string(), "-f", deb.string(), name}, scratch);
        return run.out.substr(0, run.out.find_last_not_of('\n') + 1);
    };
    EXPECT_EQ(field("Package"), "kadmo");
    EXPECT_EQ(field("Version"), KADMO_PACKAGE_VERSION);
    EXPECT_EQ(field("Recommends"), "console-data, ffmpeg");
    // The libraries of the binary, as dpkg-shlibdeps found them; no development package.
    const std::string depends = field("Depends");
    // The space at the end of each name stands before the version in brackets, as in "libc6 (>=
    // 2.34)". It keeps "zlib1g " from matching zlib1g-dev, and it means that an entry must carry a
    // version to be found.
    std::vector<std::string> libraries = {"libc6 ", "libstdc++6 ", "libspng0 ", "libimagequant0 ", "zlib1g "};
#ifdef KADMO_HAVE_SDL
    // A library that the build may go without is expected only when the build has it; a new
    // optional one needs its own block like this.
    libraries.push_back("libsdl2-2.0-0 ");
#endif
#ifdef KADMO_HAVE_SAMPLERATE
    libraries.push_back("libsamplerate0 ");
#endif
    for (const std::string& library : libraries) EXPECT_NE(depends.find(library), std::string::npos) << library << "in " << depends;
    EXPECT_EQ(depends.find("-dev"), std::string::npos) << depends;

    const fs::path root = scratch / "root";
    // -x only unpacks the files: nothing is installed on the system and no root rights are needed.
    // The package's paths begin with usr, hence root / "usr" below.
    const auto extract = run_program({dpkg_deb->string(), "-x", deb.string(), root.string()}, scratch);
    ASSERT_EQ(extract.exit_code, 0) << extract.err;
    check_tree(root / "usr", "/usr");
    const auto version = run_program({(root / "usr/bin/kadmo").string(), "--version"}, scratch);
    // rfind from position 0 tests for a prefix, so the commit that follows may be anything.
    EXPECT_EQ(version.out.rfind("kadmo " + std::string(KADMO_PACKAGE_VERSION) + ", built from commit ", 0), 0u)
        << version.out;
}

TEST_F(Installed, TheDesktopLauncherRunsTheShowAndPlaysAModule) {
    const fs::path prefix = scratch / "prefix";
    // --prefix replaces the prefix the build was configured with, so the paths in the launcher and
    // the desktop entry must follow it; check_tree is given the same folder twice to prove that.
    const auto install = run_program({KADMO_CMAKE, "--install", KADMO_BUILD_DIR, "--prefix", prefix.string()}, scratch);
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    check_tree(prefix, prefix.string());

    // As a desktop starts it, but without a display: the runs are headless.
    const auto env = find_on_path("env");
    ASSERT_TRUE(env);
    const fs::path home = scratch / "home";
    fs::create_directories(home);
    const auto launch = [&](const std::vector<std::string>& files) {
        // env -u takes a variable out of the environment. Without the two XDG folders and with
        // HOME set to a scratch folder, the show and the log are expected under home/.local, and
        // the user's own files are not involved.
        std::vector<std::string> argv = {env->string(),     "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                         "XDG_DATA_HOME",   "-u", "XDG_STATE_HOME", "HOME=" + home.string(),
                                         (prefix / "libexec/kadmo/kadmo-desktop").string()};
        argv.insert(argv.end(), files.begin(), files.end());
        return run_program(argv, scratch);
    };
    const fs::path show = home / ".local/share/kadmo/show";
    const auto first = launch({});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // home was empty before this launch, so the file can only have come from it.
    EXPECT_TRUE(fs::exists(show / "szia_any.uuu"));
    EXPECT_NE(first.out.find("ZOT_exit: ready."), std::string::npos) << first.out;

    const fs::path module = frontend::testing::write_short_module(scratch / "short.xm");
    // The same home is used again, so this launch meets the show folder that the first one left.
    const auto played = launch({module.string()});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_NE(played.out.find("ZOT_exit: ready."), std::string::npos) << played.out;

    // A file the player refuses: the launcher fails with kadmo's reason, which stays in
    // the log.
    std::ofstream(scratch / "not-a-module.xm") << "not a module";
    const auto refused = launch({(scratch / "not-a-module.xm").string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("not an XM file"), std::string::npos) << refused.err;
    EXPECT_NE(read_file_text(home / ".local/state/kadmo/desktop.log").find("not an XM file"), std::string::npos);
}

}  // namespace
