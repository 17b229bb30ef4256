#include "frontend/commands/make_data_command.h"

#include <filesystem>
#include <memory>

#include "frontend/commands/run_checks.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/interrupt.h"
#include "frontend/runner/pending_output.h"
#include "frontend/runner/runner.h"
#include "tools/show_data.h"
#include "tools/show_pictures.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

// The files of a show that `folder` already holds and make-data would replace.
std::vector<std::string> show_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder / tools::ShowModuleFileName, error))) found.push_back(tools::ShowModuleFileName);
    int pictures = 0;
    for (const std::string& name : tools::show_picture_names())
        if (fs::exists(fs::symlink_status(folder / "data" / name, error))) ++pictures;
    if (pictures > 0)
        found.push_back(std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") + " in data/");
    return found;
}

// The show's picture folder inside `folder`, made when missing; a link there is not
// followed (make-data writes only inside its folder). Empty when all is well.
std::string data_folder_problem(const fs::path& folder) {
    const fs::path data = folder / "data";
    std::error_code error;
    const fs::file_status status = fs::symlink_status(data, error);
    if (fs::is_symlink(status))
        return data.string() + " is a link; make-data writes only inside " + folder.string() +
               ": remove the link or give another folder";
    if (fs::exists(status) && !fs::is_directory(status)) return data.string() + " is a file, not a folder";
    if (!fs::exists(status) && (fs::create_directories(data, error), error))
        return "cannot make the folder " + data.string() + ": " + error.message();
    return "";
}

}  // namespace

int run_make_data(const std::string& folder, bool force, std::ostream& out, std::ostream& err,
                  const std::string& program) {
    if (std::string problem = output_folder_problem(folder, "the show folder"); !problem.empty()) {
        err << "kadmo make-data: " << problem << "\n";
        return ExitUsage;
    }
    if (!force) {
        const std::vector<std::string> existing = show_files_in(folder);
        if (!existing.empty()) {
            err << "kadmo make-data: " << folder << " already holds a show (";
            for (size_t i = 0; i < existing.size(); ++i) err << (i ? ", " : "") << existing[i];
            err << "); give --force to replace it\n";
            return ExitUsage;
        }
    }
    std::string error;
    std::vector<tools::ShowFile> files;
    if (!tools::make_show_files(files, error)) {
        err << "kadmo make-data: " << error << "\n";
        return ExitInternalError;
    }
    if (std::string problem = data_folder_problem(folder); !problem.empty()) {
        err << "kadmo make-data: " << problem << "\n";
        return ExitUsage;
    }
    // Every file is written under its temporary name first, and all get their names
    // only when all are written: a full disk leaves the older show whole.
    std::vector<std::unique_ptr<PendingOutput>> outputs;
    for (const tools::ShowFile& file : files) {
        outputs.push_back(std::make_unique<PendingOutput>(fs::path(folder) / file.path, PendingOutput::Mode::Replace));
        if (!outputs.back()->write(file.bytes.data(), file.bytes.size(), error)) {
            err << "kadmo make-data: " << error << "; nothing was changed\n";
            return ExitUsage;
        }
    }
    if (interrupt_requested()) return interrupt_exit_code();
    for (const auto& output : outputs) {
        if (!output->commit(error)) {
            err << "kadmo make-data: " << error << "\n";
            return ExitUsage;
        }
        out << "wrote " << output->target().string() << "\n";
    }
    out << files.size() << " files: the default show is ready; run it with: " << program + " " + shell_word(folder) << "\n";
    return 0;
}

}  // namespace frontend
