#include "frontend/commands/make_data_command.h"

#include <filesystem>

#include "frontend/commands/run_checks.h"
#include "frontend/runner/file_checks.h"
#include "tools/show_data.h"
#include "tools/show_pictures.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

// The files of a show that `folder` already holds and make-data would replace.
std::vector<std::string> show_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    if (fs::exists(folder / tools::ShowModuleFileName, error)) found.push_back(tools::ShowModuleFileName);
    int pictures = 0;
    for (const std::string& name : tools::show_picture_names())
        if (fs::exists(folder / "data" / name, error)) ++pictures;
    if (pictures > 0)
        found.push_back(std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") + " in data/");
    return found;
}

}  // namespace

int run_make_data(const std::string& folder, bool force, std::ostream& out, std::ostream& err,
                  const std::string& program) {
    if (std::string problem = output_folder_problem(folder, "the show folder"); !problem.empty()) {
        err << "kadmo make-data: " << problem << "\n";
        return 2;
    }
    if (!force) {
        const std::vector<std::string> existing = show_files_in(folder);
        if (!existing.empty()) {
            err << "kadmo make-data: " << folder << " already holds a show (";
            for (size_t i = 0; i < existing.size(); ++i) err << (i ? ", " : "") << existing[i];
            err << "); give --force to replace it\n";
            return 2;
        }
    }
    std::string error;
    int files = 0;
    const bool ok = tools::write_show_data(folder, [&](const std::string& path) {
        ++files;
        out << "wrote " << path << "\n";
    }, error);
    if (!ok) {
        err << "kadmo make-data: " << error << "\n";
        return 1;
    }
    out << files << " files: the default show is ready; run it with: " << program + " " + shell_word(folder) << "\n";
    return 0;
}

}  // namespace frontend
