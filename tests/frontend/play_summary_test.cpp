// The list's summary tells a module refused for what is in its file (or a file that cannot
// be read) from a run that failed for anything else (no sound card where the dialog's
// answer points, a stop, a machine fault, a name DOS cannot be given), from the words
// kadmo says of each, and leaves out a count of 0 but today's "0 refused" where nothing
// failed.
#include "frontend/commands/play_summary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/runner/explain.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/run_settings.h"
#include "player/status.h"
#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

constexpr machine::Ticks Second = machine::ClockRateHz;

TEST(PlaySummary, CountsRefusedAndFailedFilesApartFromWhatKadmoSaidOfThem) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_summary_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.xm");
    const fs::path text = dir / "text.xm";
    std::ofstream(text) << "not a module\n";

    // Each outcome with the reason as the run says it on its error stream.
    const auto from_run = [](const std::string& module, int code, const std::string& said) {
        return FileOutcome{module, code, last_message(said), 0};
    };
    const auto init_failure = [&](const std::string& module, uint16_t status, const RunArguments& arguments) {
        return from_run(module, ExitCannotStart,
                        "kadmo: " + init_failure_text(status, make_run_settings(arguments, false), dir / module,
                                                      "the module cannot be played") + "\n");
    };
    const auto reported = [&](const std::string& module, Outcome outcome) {
        std::ostringstream said;
        const int code = report(outcome, said);
        return from_run(module, code, said.str());
    };
    RunArguments no_card;
    no_card.device = "ultrasound";
    no_card.no_gus = true;
    const FileOutcome played{"a.xm", 0, "", 2 * Second};
    const FileOutcome not_xm = init_failure("text.xm", zot::StatusNotXm, {});
    const FileOutcome folder = from_run("folder.xm", ExitUsage,
                                        "kadmo: " + input_file_problem(dir / "folder.xm", "the module file") + "\n");
    const FileOutcome gone = from_run("gone.xm", ExitUsage,
                                      "kadmo: " + input_file_problem(dir / "gone.xm", "the module file") + "\n");
    const FileOutcome no_device = init_failure("b.xm", zot::StatusDeviceNotFound, no_card);
    const FileOutcome stop = reported("c.xm", {Outcome::Kind::Stopped, ExitStopped, ""});
    const FileOutcome fault = reported("d.xm", {Outcome::Kind::Fault, ExitMachineFault, "#UD at 0010:1234"});
    const FileOutcome bad_name = from_run("e\\f.xm", ExitUsage, "kadmo: " + module_name_problem("e\\f.xm") + "\n");

    struct Case {
        const char* what;
        std::vector<FileOutcome> outcomes;
        size_t listed;  // the files given; those after the outcomes were not reached
        std::string first_line;
    };
    const Case cases[] = {
        {"all played", {played, played}, 2, "kadmo: 2 of 2 files played, 0 refused; 0:04.0 in all"},
        {"refused", {played, not_xm, folder, gone}, 4, "kadmo: 1 of 4 files played, 3 refused; 0:02.0 in all"},
        {"failed", {no_device, played, stop, fault, bad_name}, 5, "kadmo: 1 of 5 files played, 4 failed; 0:02.0 in all"},
        {"both", {not_xm, played, no_device}, 4,
         "kadmo: 1 of 4 files played, 1 refused, 1 failed, 1 not reached; 0:02.0 in all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> modules;
        for (const FileOutcome& o : c.outcomes) modules.push_back(o.module);
        modules.resize(c.listed, "z.xm");
        std::ostringstream err;
        print_summary(modules, c.outcomes, err);
        const std::string said = err.str();
        EXPECT_EQ(said.substr(0, said.find('\n')), c.first_line) << said;
        // A line for each file that did not play, with its word and its reason.
        for (const FileOutcome& o : c.outcomes) {
            if (o.code == 0) continue;
            const bool refused = o.module == not_xm.module || o.module == folder.module || o.module == gone.module;
            EXPECT_EQ(file_ending(o), refused ? FileEnding::Refused : FileEnding::Failed) << o.reason;
            EXPECT_NE(said.find(std::string("kadmo:   ") + (refused ? "refused " : "failed ") + o.module + ": " +
                                o.reason + "\n"),
                      std::string::npos)
                << said;
        }
    }
    // The reasons as the summary gives them.
    EXPECT_EQ(not_xm.reason.rfind("the player's status 3: not an XM file: the first 16 bytes", 0), 0u) << not_xm.reason;
    EXPECT_EQ(no_device.reason.rfind("the player's status 11: the selected sound device is not found; ", 0), 0u)
        << no_device.reason;
    EXPECT_EQ(gone.reason, "the module file " + (dir / "gone.xm").string() + " does not exist");
    EXPECT_EQ(stop.reason, "the program had not ended 5 s after Esc; the run was stopped");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace frontend
