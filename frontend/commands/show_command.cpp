/*
 * Runs the show once its folder and outputs have passed their checks. Missing show files end the
 * command with a usage error, which also tells how to play any XM modules found at that path.
 * After that come the output paths, the window, the settings and the note on the dialog's answers,
 * in that order, and run_show gives the exit code.
 */
#include "frontend/commands/show_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

namespace frontend {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
    // tolower is undefined for a negative char, hence the step through unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An XM module by its name or by the 17 bytes it starts with.
bool looks_like_xm(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    if (lower(path.extension().string()) == ".xm") return true;
    std::ifstream in(path, std::ios::binary);
    char id[17] = {};
    in.read(id, sizeof id);
    return in.gcount() == sizeof id && std::string(id, sizeof id) == "Extended Module: ";
}

// For a show folder that is none: how to play the modules it is or holds, or nothing.
std::string play_hint(const fs::path& dir) {
    std::error_code error;
    if (fs::is_regular_file(dir, error))
        return looks_like_xm(dir) ? "; it is an XM module: play it with `kadmo play " + shell_word(dir.string()) + "`"
                                  : "";
    if (!fs::is_directory(dir, error)) return "";
    std::vector<fs::path> modules;
    // A failed step sets `error` and ends the loop, so an unreadable folder gives fewer modules,
    // not an exception. The name is tested before looks_like_xm, which then drops folders named
    // like a module.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (lower(it->path().extension().string()) == ".xm" && looks_like_xm(it->path())) modules.push_back(it->path());
    if (modules.empty()) return "";
    // Directory order is unspecified; sorting keeps the hint the same from run to run.
    std::sort(modules.begin(), modules.end());
    if (modules.size() == 1)
        return "; it holds an XM module: play it with `kadmo play " + shell_word(modules[0].string()) + "`";
    return "; it holds " + std::to_string(modules.size()) + " XM modules: play them with `kadmo play " +
           shell_word(dir.string()) + "/*" + modules[0].extension().string() + "`";
}

}  // namespace

int run_show_command(const ShowCommand& command, std::ostream& out, std::ostream& err, const LiveFrontEnds& live) {
    if (std::string missing = missing_show_files(command.dir); !missing.empty()) {
        const std::string hint = play_hint(command.dir);
        std::error_code error;
        // A path that is itself a module needs no advice on making show data; a folder of modules
        // gets both hints.
        return usage_error(err, missing + hint + (fs::is_regular_file(command.dir, error) && !hint.empty() ? "" : MakeDataHint));
    }
    std::vector<NamedPath> inputs;
    for (const std::filesystem::path& file : show_files(command.dir)) inputs.push_back({"a file of the show", file});
    if (std::string problem = run_paths_problem(command.arguments, inputs); !problem.empty())
        return usage_error(err, problem);
    // Opened after the checks, so a usage error shows no window, and before the settings, which
    // depend on whether there is one.
    auto window = open_window_if_wanted(live, command.arguments, err);
    ShowRequest request;
    request.dir = command.dir;
    request.settings = make_run_settings(command.arguments, window != nullptr);
    if (const std::string note = dialog_mismatch(command.arguments, request.settings.machine); !note.empty())
        err << "kadmo: note: " << note << "\n";
    return run_show(request, writes_standard_output(command.arguments) ? err : out, err, window.get());
}

}  // namespace frontend
