/*
 * Writes the default show and its README into a folder, replacing an existing show only when
 * forced. run_make_data checks the folder, builds every file in memory, then makes the data
 * folder, writes all files as pending outputs and at last commits them one by one. That order
 * matters: each step that can fail comes as early as it can, so that most failures come before any
 * file has its final name. The helpers return problems as text, empty when there is none, and
 * run_make_data turns them into messages and exit codes.
 */
#include "frontend/commands/make_data_command.h"

#include <filesystem>
#include <memory>

#include "frontend/commands/run_checks.h"
#include "frontend/runner/explain.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/interrupt.h"
#include "frontend/runner/pending_output.h"
#include "frontend/runner/runner.h"
#include "frontend/verdict/words.h"
#include "tools/show_data.h"
#include "tools/show_pictures.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

// The files of a show that `folder` already holds and make-data would replace.
std::vector<std::string> show_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // file in the way.
    if (fs::exists(fs::symlink_status(folder / tools::ShowModuleFileName, error))) found.push_back(tools::ShowModuleFileName);
    int pictures = 0;
    for (const std::string& name : tools::show_picture_names())
        if (fs::exists(fs::symlink_status(folder / "data" / name, error))) ++pictures;
    // The pictures are given as a count, so the refusal stays one short line.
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
    // create_directories returns false also when it had nothing to make, so the error code after
    // the comma is what decides. It makes `folder` itself too when that is missing.
    if (!fs::exists(status) && (fs::create_directories(data, error), error))
        return "cannot make the folder " + data.string() + ": " + error.message();
    return "";
}

// The show folder's README.TXT, which the program's fatal message sends the reader to: what
// the show is, the emulated PC's cards and the dialog's answers that find them, the keys.
// For DOS readers: ASCII with CR LF line ends.
std::string readme_text() {
    // The default options of the emulated PC; the ports and IRQ in the text are taken from here,
    // so they follow a change of those defaults.
    const machine::MachineOptions pc;
    std::string text =
        "README.TXT\n"
        "\n"
        "This folder holds kadmo's default show: 33 pictures (DATA\\*.RLZ) that change in\n"
        "step with the music (SZIA_ANY.UUU, an XM module composed for kadmo), played by the\n"
        "ZOT player. kadmo make-data wrote it. Run it from this folder with: kadmo\n"
        "(from elsewhere: kadmo FOLDER).\n"
        "\n"
        "THE SOUND CARD\n"
        "\n"
        "The program asks for the sound card first: the device, its base port and, for a\n"
        "Sound Blaster, its IRQ, each chosen with Left and Right and confirmed with Enter.\n"
        "The PC that kadmo emulates has an UltraSound at " + hex_port(pc.gus.base_port) +
        "h and a Sound Blaster Pro\nat " + hex_port(pc.sb.base_port) + "h, IRQ " + std::to_string(pc.sb.irq) +
        ".\n"
        "The dialog starts at UltraSound, 220h: Enter, Enter there finds no card, and the\n"
        "program ends with \"FATAL: Program aborted, please check the README.TXT\".\n"
        "The answers that match the PC, with their keys:\n";
    std::string answers = matching_answers_text(pc) + "; No sound (Right Right Right Enter)";
    // Puts each answer on a line of its own: for "A; B" the first pass finds the separator at 1,
    // writes A and goes on at 3; the second finds none, writes B and ends the loop.
    for (size_t at = 0; at != std::string::npos;) {
        const size_t end = answers.find("; ", at);
        text += "  " + answers.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
        at = end == std::string::npos ? end : end + 2;
    }
    text +=
        "On kadmo's command line, --device ultrasound, sb44, sb22 or none answers the\n"
        "dialog for you (kadmo --help tells the card options).\n"
        "\n"
        "KEYS\n"
        "\n"
        "  Left, Right, Enter   the setup dialog\n"
        "  Esc                  ends the show (the dialog does not take it)\n"
        "  F11                  kadmo's window: full screen on and off\n"
        "  F12                  kadmo's window: a PNG of what it shows\n"
        "\n"
        "The show ends by itself when the music reaches order position 29.\n";
    // Done once over the finished text, so the strings above must hold bare line feeds; a CR LF
    // among them would get a second CR.
    std::string dos;
    for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return dos;
}

}  // namespace

int run_make_data(const std::string& folder, bool force, std::ostream& out, std::ostream& err,
                  const std::string& program) {
    if (std::string problem = output_folder_problem(folder, "the show folder"); !problem.empty()) {
        err << "kadmo make-data: " << problem << "\n";
        return ExitUsage;
    }
    if (!force) {
        // Looked for before the show is built, so a refusal costs no work and touches nothing.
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
    // Fills `files` in memory only. A failure here is not the user's doing, hence the internal
    // error code instead of the usage one.
    if (!tools::make_show_files(files, error)) {
        err << "kadmo make-data: " << error << "\n";
        return ExitInternalError;
    }
    const std::string readme = readme_text();
    // The README joins the list so that it is written and committed together with the show, and is
    // counted in the closing line.
    files.push_back({ShowReadmeName, std::vector<uint8_t>(readme.begin(), readme.end())});
    // Called only now because it may create folders, which a refusal or a failed build above
    // should not leave behind.
    if (std::string problem = data_folder_problem(folder); !problem.empty()) {
        err << "kadmo make-data: " << problem << "\n";
        return ExitUsage;
    }
    // Every file is written under its temporary name first, and all get their names
    // only when all are written: a full disk leaves the older show whole.
    std::vector<std::unique_ptr<PendingOutput>> outputs;
    for (const tools::ShowFile& file : files) {
        outputs.push_back(std::make_unique<PendingOutput>(fs::path(folder) / file.path, PendingOutput::Mode::Replace));
        // Returning here drops the outputs before any commit, so no file of the show has taken its
        // final name.
        if (!outputs.back()->write(file.bytes.data(), file.bytes.size(), error)) {
            err << "kadmo make-data: " << error << "; nothing was changed\n";
            return ExitUsage;
        }
    }
    // The last point where an interruption is heeded: once the commits start, the loop does not
    // look again, so a signal noted there does not leave old and new files mixed.
    if (interrupt_requested()) return interrupt_exit_code();
    for (const auto& output : outputs) {
        // Files committed before a failure keep their new names; the lines printed so far tell
        // which ones they are.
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
