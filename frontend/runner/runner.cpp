#include "frontend/runner/runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <functional>
#include <memory>
#include <sstream>

#include "frontend/outputs/console_text.h"
#include "frontend/runner/explain.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/interrupt.h"
#include "frontend/runner/run_outputs.h"
#include "frontend/runner/seek_gate.h"
#include "frontend/runner/song_end_cut.h"
#include "host/host.h"
#include "host/image_bank.h"
#include "host/program_state.h"
#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/fault.h"
#include "machine/keyboard.h"
#include "platform/emulated/binding.h"
#include "player/status.h"
#include "playhost/play_host.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// Stops the run at the next display refresh once Ctrl+C has been pressed.
class InterruptWatch : public machine::VideoSink {
public:
    void display_refresh(const machine::VgaState&, machine::Ticks) override {
        if (interrupt_requested()) throw RunInterrupted{};
    }
};

// A start that failed on the dialog's answers (no card where they point) is told to the
// live front end too, whose user may not see the error stream.
void tell_start_failure(uint16_t status, const RunSettings& settings, const fs::path& module, const char* what,
                        LiveView* live) {
    if (live && status == zot::StatusDeviceNotFound) live->start_failed(init_failure_text(status, settings, module, what));
}

// Esc at `at`, and again every `interval` after it while before `stop_at`: each press
// schedules the next, so that none waits in the scheduler before the one before it is due.
void press_esc_until(machine::Machine& machine, machine::Ticks at, machine::Ticks interval, machine::Ticks stop_at) {
    machine.scheduler().schedule_at(at, [&machine, at, interval, stop_at](machine::Ticks) {
        machine.keyboard().queue_scan_codes(key_stroke_bytes(*key_by_name("Esc")));
        if (at + interval < stop_at) press_esc_until(machine, at + interval, interval, stop_at);
    });
}

// --seconds' Esc at `at`, pressed again while the program runs on, and the run stopped
// StopGrace after it.
void press_esc_until_stopped(machine::Machine& machine, machine::Ticks at, uint32_t cpu_speed_percent) {
    press_esc_until(machine, at, esc_repeat(cpu_speed_percent), at + StopGrace);
    machine.scheduler().schedule_at(at + StopGrace, [](machine::Ticks) { throw machine::RunStopped{}; });
}

// Runs `entry` on the machine; how it ended.
Outcome run_entry(machine::Machine& machine, const std::function<void()>& entry) {
    try {
        return {Outcome::Kind::Exited, platform::run_program(machine, entry), ""};
    } catch (const machine::MachineFault& fault) {
        return {Outcome::Kind::Fault, ExitMachineFault, fault.what()};
    } catch (const machine::RunStopped&) {
        return {Outcome::Kind::Stopped, ExitStopped, ""};
    } catch (const RunInterrupted&) {
        return {Outcome::Kind::Interrupted, interrupt_exit_code(), ""};
    }
}

// Builds the machine, runs `entry` on it and writes the files the settings ask for. The
// files are written under temporary names and get theirs only when the run is kept: when
// it was stopped or interrupted (they hold what was played), or when `succeeded` says
// the program's run was a success. `song_loops`, for `play`: the sound ends where the
// song wraps for that time (0: wherever the run ends).
Outcome run_on_machine(const RunSettings& settings, const fs::path& dos_root, const std::function<void()>& entry,
                       Transcript& transcript, LiveView* live, const std::function<bool(const Outcome&)>& succeeded,
                       uint16_t song_loops = 0) {
    try {
        RunOutputs outputs(settings);
        std::unique_ptr<SongEndCut> end_cut;
        machine::MachineOptions options = settings.machine;
        options.dos_root = dos_root.string();
        machine::Machine machine(options);
        machine.set_console_sink(&transcript);
        if (settings.record)
            machine.bios().set_key_read_observer([record = settings.record](uint16_t key) {
                record->bios_keys.push_back(key);
            });
        InterruptWatch interrupt_watch;
        outputs.connect(machine, &interrupt_watch, live);
        if (song_loops != 0 && machine.audio_sink()) {
            end_cut = std::make_unique<SongEndCut>(*machine.audio_sink(), song_loops);
            machine.set_audio_sink(end_cut.get());
        }
        const std::unique_ptr<RowWatcher> end_rows = end_cut ? std::make_unique<RowWatcher>(machine, *end_cut) : nullptr;

        // --seconds: Esc then (and again while the program runs on), the run stopped a
        // grace later; after a seek, counted from the seek's moment.
        auto schedule_esc = [&machine, &settings](machine::Ticks from) {
            if (settings.esc_at)
                press_esc_until_stopped(machine, from + *settings.esc_at, settings.machine.cpu_speed_percent);
        };
        struct FirstRow : RowWatcher::Listener {
            RunRecord* record;
            explicit FirstRow(RunRecord* r) : record(r) {}
            void row_read(machine::Ticks at, uint16_t, uint8_t) override {
                if (!record->first_row_at) record->first_row_at = at;
            }
        };
        std::unique_ptr<FirstRow> first_row = settings.record ? std::make_unique<FirstRow>(settings.record) : nullptr;
        const std::unique_ptr<RowWatcher> first_row_watch =
            first_row ? std::make_unique<RowWatcher>(machine, *first_row) : nullptr;
        std::unique_ptr<SeekGate> seek_gate;
        std::unique_ptr<RowWatcher> seek_rows;
        if (settings.seek) {
            seek_gate = std::make_unique<SeekGate>(machine.audio_sink(), machine.video_sink(), *settings.seek, schedule_esc);
            if (machine.audio_sink()) machine.set_audio_sink(seek_gate.get());
            if (machine.video_sink()) machine.set_video_sink(seek_gate.get());
            seek_rows = std::make_unique<RowWatcher>(machine, *seek_gate);
        }
        KeyFeeder feeder(machine, settings.keys, settings.answer_with_enter);
        // After the script's timed keys, so that one pressed at the same moment comes first.
        if (!settings.seek) schedule_esc(0);
        const std::unique_ptr<RowWatcher> rows = outputs.watch_rows(machine);

        struct Detach {
            LiveView* live;
            ~Detach() {
                if (live) live->detach();
            }
        } detach{live};
        if (live) live->attach(machine, feeder);

        const Outcome outcome = run_entry(machine, entry);
        if (settings.record) settings.record->ended_at = machine.now();
        const bool keep = outcome.kind == Outcome::Kind::Stopped || outcome.kind == Outcome::Kind::Interrupted ||
                          (outcome.kind == Outcome::Kind::Exited && succeeded(outcome));
        // The sound the cards still hold back goes out with the rest.
        if (outcome.kind != Outcome::Kind::Fault) machine.flush_audio();
        outputs.finish(machine, keep);
        if (keep) outputs.commit();
        // Interrupted while the outputs were finished (the video's encode): they are kept
        // as far as they came, and the run ends as interrupted.
        if (outcome.kind == Outcome::Kind::Exited && interrupt_requested())
            return {Outcome::Kind::Interrupted, interrupt_exit_code(), ""};
        return outcome;
    } catch (const machine::MachineFault& fault) {
        return {Outcome::Kind::Fault, ExitMachineFault, fault.what()};
    } catch (const OutputError& error) {
        return {Outcome::Kind::OutputError, ExitUsage, error.what()};
    } catch (const std::exception& error) {
        return {Outcome::Kind::InternalError, ExitInternalError, error.what()};
    }
}

// Ends the transcript on a line of its own, so that what follows on the terminal does
// not run on after the program's last text.
void end_transcript(const Transcript& transcript, std::ostream& out) {
    if (!transcript.text().empty() && transcript.text().back() != '\n') out << '\n';
    out.flush();
}

}  // namespace

std::string missing_show_files(const fs::path& dir) {
    if (std::string problem = input_folder_problem(dir, "the show folder"); !problem.empty()) return problem;
    if (!machine::map_dos_path(dir, zot::ModuleFileName))
        return "the show folder " + dir.string() + " has no module file \"" + zot::ModuleFileName + "\"";
    int found = 0;
    for (const char* name : zot::ImageFileNames)
        if (machine::map_dos_path(dir, name)) ++found;
    if (found == 0) {
        // A picture folder that is there but cannot be searched is not missing.
        std::error_code error;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().string();
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name != ShowDataFolder || !it->is_directory(error)) continue;
            if (std::string problem = input_folder_problem(it->path(), "its picture folder"); !problem.empty())
                return "the show folder " + dir.string() + " has " + problem;
        }
        return "the show folder " + dir.string() + " has no " + ShowDataFolder + " folder with the pictures (" +
               std::string(zot::ImageFileNames[0]).substr(2) + " ...)";
    }
    return "";
}

std::vector<fs::path> show_files(const fs::path& dir) {
    std::vector<fs::path> paths;
    std::error_code error;
    if (!fs::is_directory(dir, error)) return paths;
    if (const auto module = machine::map_dos_path(dir, zot::ModuleFileName)) paths.push_back(*module);
    for (const char* name : zot::ImageFileNames)
        if (const auto picture = machine::map_dos_path(dir, name)) paths.push_back(*picture);
    return paths;
}

int run_show(const ShowRequest& request, std::ostream& out, std::ostream& err, LiveView* live) {
    if (const std::string missing = missing_show_files(request.dir); !missing.empty()) {
        err << "kadmo: " << missing << MakeDataHint << "\n";
        return ExitUsage;
    }
    {
        std::string absent;
        int count = 0;
        for (const char* name : zot::ImageFileNames)
            if (!machine::map_dos_path(request.dir, name)) {
                absent += (count++ ? ", " : "") + std::string(name).substr(2);
            }
        if (count > 0)
            err << "kadmo: warning: " << count << " picture file" << (count > 1 ? "s are" : " is")
                << " missing, shown black: " << absent << "\n";
        // One that is there but cannot be read is shown black too: say why.
        std::string unreadable;
        count = 0;
        for (const char* name : zot::ImageFileNames)
            if (const auto picture = machine::map_dos_path(request.dir, name)) {
                const int fd = ::open(picture->c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    continue;
                }
                unreadable += (count++ ? ", " : "") + picture->filename().string() + " (" + std::strerror(errno) + ")";
            }
        if (count > 0)
            err << "kadmo: warning: " << count << " picture file" << (count > 1 ? "s" : "")
                << " cannot be read, shown black: " << unreadable << "\n";
    }

    zot::reset_program_state();
    Transcript transcript(&out);
    const auto started = [](const Outcome&) { return zot::host_init_status() == zot::StatusOk; };
    const Outcome outcome =
        run_on_machine(request.settings, request.dir, [] { zot::host_main(); }, transcript, live, started);
    end_transcript(transcript, out);
    if (outcome.kind != Outcome::Kind::Exited) return report(outcome, err);

    const auto module = machine::map_dos_path(request.dir, zot::ModuleFileName);
    if (report_init_failure(zot::host_init_status(), request.settings, module ? *module : fs::path(),
                            "the show cannot start", err)) {
        tell_start_failure(zot::host_init_status(), request.settings, module ? *module : fs::path(),
                           "the show cannot start", live);
        return ExitCannotStart;
    }
    return outcome.exit_code;
}

std::string module_name_problem(const fs::path& module) {
    const std::string name = module.filename().string();
    const std::string shown = "the module file name \"" + name + "\"";
    for (const char c : name) {
        const char* reads_as = c == '\\' ? "a path separator"
                               : c == ':' ? "a drive"
                               : c == '*' || c == '?' ? "a wildcard"
                               : static_cast<unsigned char>(c) < 0x20 ? "a control character"
                                                                      : nullptr;
        if (reads_as)
            return shown + " cannot be given to DOS: it has " +
                   (static_cast<unsigned char>(c) < 0x20 ? std::string("a control character")
                                                          : "\"" + std::string(1, c) + "\", which DOS reads as " + reads_as) +
                   "; give the file a name without it (or a link by such a name)";
    }
    if (name.size() >= zot::PlayHostNameSize)
        return shown + " cannot be given to DOS: it is " + std::to_string(name.size()) + " bytes, and play takes " +
               std::to_string(zot::PlayHostNameSize - 1) + " at most";
    return "";
}

std::optional<fs::path> module_as_read(const fs::path& module) {
    if (!module_name_problem(module).empty()) return std::nullopt;
    const fs::path folder = module.has_parent_path() ? module.parent_path() : fs::path(".");
    return machine::map_dos_path(folder, module.filename().string().c_str());
}

int run_play(const PlayRequest& request, std::ostream& out, std::ostream& err, LiveView* live) {
    std::error_code error;
    if (!fs::is_regular_file(request.module, error)) {
        err << "kadmo: the module file " << request.module.string() << " does not exist\n";
        return ExitUsage;
    }
    const fs::path folder = request.module.has_parent_path() ? request.module.parent_path() : fs::path(".");
    const std::string name = request.module.filename().string();
    if (const std::string problem = module_name_problem(request.module); !problem.empty()) {
        err << "kadmo: " << problem << "\n";
        return ExitUsage;
    }
    if (!module_as_read(request.module)) {
        err << "kadmo: the module file name \"" << name << "\" cannot be given to DOS\n";
        return ExitUsage;
    }

    zot::reset_program_state();
    Transcript transcript(&out);
    const auto played = [](const Outcome&) { return zot::play_host_init_status() == zot::StatusOk; };
    const Outcome outcome = run_on_machine(
        request.settings, folder,
        [&name, &request] { zot::play_host_main(name.c_str(), request.start_position, request.loops); },
        transcript, live, played, request.loops);
    end_transcript(transcript, out);
    if (outcome.kind != Outcome::Kind::Exited) return report(outcome, err);
    if (report_init_failure(zot::play_host_init_status(), request.settings, request.module,
                            "the module cannot be played", err)) {
        tell_start_failure(zot::play_host_init_status(), request.settings, request.module,
                           "the module cannot be played", live);
        return ExitCannotStart;
    }
    return outcome.exit_code;
}

}  // namespace frontend
