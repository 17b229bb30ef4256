#include "frontend/commands/show_command.h"

#include <filesystem>
#include <vector>

namespace frontend {

int run_show_command(const ShowCommand& command, std::ostream& out, std::ostream& err, const LiveFrontEnds& live) {
    if (std::string missing = missing_show_files(command.dir); !missing.empty())
        return usage_error(err, missing + MakeDataHint);
    std::vector<NamedPath> inputs;
    for (const std::filesystem::path& file : show_files(command.dir)) inputs.push_back({"a file of the show", file});
    if (std::string problem = run_paths_problem(command.arguments, inputs); !problem.empty())
        return usage_error(err, problem);
    auto window = open_window_if_wanted(live, command.arguments, err);
    ShowRequest request;
    request.dir = command.dir;
    request.settings = make_run_settings(command.arguments, window != nullptr);
    if (const std::string note = dialog_mismatch(command.arguments, request.settings.machine); !note.empty())
        err << "kadmo: note: " << note << "\n";
    return run_show(request, out, err, window.get());
}

}  // namespace frontend
