#include "frontend/runner/runner.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "frontend/commands/xm_info.h"
#include "frontend/outputs/console_text.h"
#include "frontend/outputs/frame_capture.h"
#include "frontend/outputs/timeline.h"
#include "frontend/outputs/video_recorder.h"
#include "frontend/outputs/wav_writer.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/interrupt.h"
#include "host/host.h"
#include "host/image_bank.h"
#include "host/program_state.h"
#include "machine/dos.h"
#include "machine/fault.h"
#include "platform/emulated/binding.h"
#include "player/status.h"
#include "playhost/play_host.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

class VideoFanout : public machine::VideoSink {
public:
    void add(machine::VideoSink* sink) {
        if (sink) sinks_.push_back(sink);
    }
    bool empty() const { return sinks_.empty(); }
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        for (machine::VideoSink* s : sinks_) s->display_refresh(vga, at);
    }

private:
    std::vector<machine::VideoSink*> sinks_;
};

class AudioFanout : public machine::AudioSink {
public:
    void add(machine::AudioSink* sink) {
        if (sink) sinks_.push_back(sink);
    }
    bool empty() const { return sinks_.empty(); }
    void audio_format(const machine::AudioFormat& format) override {
        for (machine::AudioSink* s : sinks_) s->audio_format(format);
    }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override {
        for (machine::AudioSink* s : sinks_) s->audio_frames(data, bytes, at);
    }

private:
    std::vector<machine::AudioSink*> sinks_;
};

// A mapping of DOS paths into a folder, without a machine to run: the DOS of a small
// board with no cards.
std::unique_ptr<machine::Machine> file_system_only(const fs::path& dir) {
    machine::MachineOptions options;
    options.ram_bytes = 0x110000;
    options.dos_root = dir.string();
    options.gus.present = false;
    options.sb.present = false;
    return std::make_unique<machine::Machine>(options);
}

struct Outcome {
    enum class Kind { Exited, Fault, Stopped, Interrupted, OutputError } kind = Kind::Exited;
    int exit_code = 0;
    std::string message;
};

// Stops the run at the next display refresh once Ctrl+C has been pressed.
class InterruptWatch : public machine::VideoSink {
public:
    void display_refresh(const machine::VgaState&, machine::Ticks) override {
        if (interrupt_requested()) throw RunInterrupted{};
    }
};

// Builds the machine, runs `entry` on it and writes the files the settings ask for. The
// files are written under temporary names and get theirs only when the run is kept: when
// it was stopped or interrupted (they hold what was played), or when `succeeded` says
// the program's run was a success.
Outcome run_on_machine(const RunSettings& settings, const fs::path& dos_root, const std::function<void()>& entry,
                       Transcript& transcript, LiveView* live, const std::function<bool(const Outcome&)>& succeeded) {
    Outcome outcome;
    PendingOutput timeline_output(settings.timeline_path), wav_output(settings.wav_path),
        screen_output(settings.screen_path);
    std::ofstream timeline_file;
    if (timeline_output.active()) {
        timeline_file.open(timeline_output.temporary(), std::ios::binary | std::ios::trunc);
        if (!timeline_file) return {Outcome::Kind::OutputError, ExitUsage, "cannot write the timeline " + settings.timeline_path};
    }
    bool keep = false;
    try {
        std::unique_ptr<WavWriter> wav;
        if (wav_output.active()) wav = std::make_unique<WavWriter>(wav_output.temporary().string());
        std::unique_ptr<FrameWriter> frames;
        if (!settings.frames_dir.empty()) frames = std::make_unique<FrameWriter>(settings.frames_dir);
        std::unique_ptr<VideoRecorder> recorder;
        if (!settings.video_path.empty()) recorder = std::make_unique<VideoRecorder>(settings.video_path);

        machine::MachineOptions options = settings.machine;
        options.dos_root = dos_root.string();
        machine::Machine machine(options);
        machine.set_console_sink(&transcript);

        Timeline timeline(timeline_file);
        PictureWatcher pictures;
        if (timeline_file.is_open()) pictures.add_listener([&timeline](const ChangedFrame& f) { timeline.frame_changed(f); });
        if (frames) pictures.add_listener([&frames](const ChangedFrame& f) { frames->write(f); });
        VideoFanout video;
        InterruptWatch interrupt_watch;
        video.add(&interrupt_watch);
        if (timeline_file.is_open() || frames) video.add(&pictures);
        AudioFanout audio;
        audio.add(wav.get());
        video.add(recorder.get());
        audio.add(recorder.get());
        if (live) {
            video.add(live->video_sink());
            audio.add(live->audio_sink());
        }
        if (!video.empty()) machine.set_video_sink(&video);
        if (!audio.empty()) machine.set_audio_sink(&audio);

        std::vector<KeyPress> keys = settings.keys;
        if (settings.esc_at) {
            keys.push_back(KeyPress{*key_by_name("Esc"), settings.esc_at});
            machine.scheduler().schedule_at(*settings.esc_at + StopGrace,
                                            [](machine::Ticks) { throw machine::RunStopped{}; });
        }
        KeyFeeder feeder(machine, std::move(keys), settings.answer_with_enter);
        std::unique_ptr<RowWatcher> rows;
        if (timeline_file.is_open()) rows = std::make_unique<RowWatcher>(machine, timeline);

        struct Detach {
            LiveView* live;
            ~Detach() {
                if (live) live->detach();
            }
        } detach{live};
        if (live) live->attach(machine, feeder);

        try {
            outcome.exit_code = platform::run_program(machine, entry);
        } catch (const machine::MachineFault& fault) {
            outcome = {Outcome::Kind::Fault, ExitMachineFault, fault.what()};
        } catch (const machine::RunStopped&) {
            outcome = {Outcome::Kind::Stopped, ExitStopped, ""};
        } catch (const RunInterrupted&) {
            outcome = {Outcome::Kind::Interrupted, ExitInterrupted, ""};
        }
        keep = outcome.kind == Outcome::Kind::Stopped || outcome.kind == Outcome::Kind::Interrupted ||
               (outcome.kind == Outcome::Kind::Exited && succeeded(outcome));
        // The sound the cards still hold back goes out with the rest.
        if (outcome.kind != Outcome::Kind::Fault) machine.flush_audio();
        if (wav && !wav->close())
            return {Outcome::Kind::OutputError, ExitUsage, "cannot write the sound to " + settings.wav_path};
        if (recorder && keep) recorder->finish();
        if (screen_output.active() && keep) {
            std::ofstream screen(screen_output.temporary(), std::ios::binary | std::ios::trunc);
            screen << screen_text(machine);
            if (!screen) return {Outcome::Kind::OutputError, ExitUsage, "cannot write the screen " + settings.screen_path};
        }
    } catch (const machine::MachineFault& fault) {
        return {Outcome::Kind::Fault, ExitMachineFault, fault.what()};
    } catch (const std::exception& error) {
        return {Outcome::Kind::OutputError, ExitUsage, error.what()};
    }
    if (timeline_file.is_open()) {
        timeline_file.close();
        if (!timeline_file) return {Outcome::Kind::OutputError, ExitUsage, "cannot write the timeline " + settings.timeline_path};
    }
    if (keep) {
        std::string error;
        for (PendingOutput* output : {&wav_output, &timeline_output, &screen_output})
            if (!output->commit(error)) return {Outcome::Kind::OutputError, ExitUsage, error};
    }
    return outcome;
}

// Ends the transcript on a line of its own, so that what follows on the terminal does
// not run on after the program's last text.
void end_transcript(const Transcript& transcript, std::ostream& out) {
    if (!transcript.text().empty() && transcript.text().back() != '\n') out << '\n';
    out.flush();
}

int report(const Outcome& outcome, std::ostream& err) {
    switch (outcome.kind) {
        case Outcome::Kind::Exited: return outcome.exit_code;
        case Outcome::Kind::Fault: err << "kadmo: machine fault: " << outcome.message << "\n"; break;
        case Outcome::Kind::Stopped:
            err << "kadmo: the program had not ended " << StopGrace / machine::ClockRateHz
                << " s after Esc; the run was stopped\n";
            break;
        case Outcome::Kind::Interrupted: err << "kadmo: interrupted\n"; break;
        case Outcome::Kind::OutputError: err << "kadmo: " << outcome.message << "\n"; break;
    }
    return outcome.exit_code;
}

std::string hex_port(uint16_t port) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", port);
    return text;
}

// The device the keys chose in the setup dialog.
std::string dialog_answer_text(const DialogAnswer& answer) {
    switch (answer.device.value_or(DialogDevice::UltraSound)) {
        case DialogDevice::UltraSound: return "the UltraSound at " + hex_port(answer.port.value_or(0x220));
        case DialogDevice::Sb44:
        case DialogDevice::Sb22: return "the Sound Blaster at " + hex_port(answer.port.value_or(0x220));
        case DialogDevice::NoSound: break;
    }
    return "No sound";
}

// The UltraSound memory the loader compares the samples with: the card's, when the dialog
// was answered with the UltraSound (its default).
uint32_t card_bytes_for_dialog(const RunSettings& settings) {
    const bool ultrasound = !settings.dialog || !settings.dialog->device ||
                            *settings.dialog->device == DialogDevice::UltraSound;
    return ultrasound ? settings.machine.gus.dram_kb * 1024u : 0;
}

// Why ZOT_init may have given this status on this machine, beyond the status's meaning:
// what the machine has and, when the keys answered the dialog, what they chose (the
// player's own choice is not asked of it).
std::string init_status_hint(uint16_t status, const RunSettings& settings, const fs::path& module) {
    const machine::MachineOptions& m = settings.machine;
    if (status == zot::StatusDeviceNotFound) {
        if (!m.gus.present && !m.sb.present) return "the machine has no sound card (--no-gus, --no-sb)";
        const std::string gus = m.gus.present ? "the UltraSound at " + hex_port(m.gus.base_port) : "no UltraSound";
        std::string sb = m.sb.present ? "the Sound Blaster at " + hex_port(m.sb.base_port) : "no Sound Blaster";
        if (m.sb.present && m.sb.dsp_silent) sb += ", whose DSP does not answer";
        const std::string chosen = settings.dialog
                                       ? "the dialog was answered with " + dialog_answer_text(*settings.dialog)
                                       : "the dialog's device and port must be one of them";
        return "the machine has " + gus + " and " + sb + "; " + chosen;
    }
    if (status == zot::StatusVirtual8086) return "the machine runs a memory manager in virtual-8086 mode";
    if (status == zot::StatusNoXms || status == zot::StatusXmsAllocate || status == zot::StatusXmsLock)
        return "the machine's XMS driver or memory (--ram) does not allow it";
    if (status == zot::StatusNotXm || status == zot::StatusEmptySong || status == zot::StatusTooManySamples ||
        status == zot::StatusInstrumentHeaderTooLong || status == zot::StatusOutsideLimits) {
        // The loader's own checks on the file say why (and where a short file ends).
        std::ifstream in(module, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const zot::xm::ModuleCheck check = player_check(bytes, card_bytes_for_dialog(settings));
        if (in.is_open() && zot::xm::status_of(check.verdict) == status)
            return explain_refusal(bytes, card_bytes_for_dialog(settings)) + "; `kadmo xm-info` on the module says more";
        return "`kadmo xm-info` on the module says more";
    }
    return "";
}

// The program ran and ended: did the player start? A program that ended before ZOT_init
// returned has nothing to say about it.
bool report_init_failure(uint16_t status, const RunSettings& settings, const fs::path& module,
                         const std::string& what, std::ostream& err) {
    if (status == zot::StatusOk || status == zot::StatusNotYetCalled) return false;
    err << "kadmo: " << what << ": ZOT_init returned status " << status << ": " << zot_status_text(status);
    const std::string hint = init_status_hint(status, settings, module);
    if (!hint.empty()) err << "; " << hint;
    err << "\n";
    return true;
}

}  // namespace

std::string missing_show_files(const fs::path& dir) {
    if (std::string problem = input_folder_problem(dir, "the show folder"); !problem.empty()) return problem;
    const auto files = file_system_only(dir);
    machine::Dos& dos = files->dos();
    if (!dos.map_path(zot::ModuleFileName))
        return "the show folder " + dir.string() + " has no module file \"" + zot::ModuleFileName + "\"";
    int found = 0;
    for (const char* name : zot::ImageFileNames)
        if (dos.map_path(name)) ++found;
    if (found == 0)
        return "the show folder " + dir.string() + " has no " + ShowDataFolder + " folder with the pictures (" +
               std::string(zot::ImageFileNames[0]).substr(2) + " ...)";
    return "";
}

std::vector<fs::path> show_files(const fs::path& dir) {
    std::vector<fs::path> paths;
    std::error_code error;
    if (!fs::is_directory(dir, error)) return paths;
    const auto files = file_system_only(dir);
    if (const auto module = files->dos().map_path(zot::ModuleFileName)) paths.push_back(*module);
    for (const char* name : zot::ImageFileNames)
        if (const auto picture = files->dos().map_path(name)) paths.push_back(*picture);
    return paths;
}

int run_show(const ShowRequest& request, std::ostream& out, std::ostream& err, LiveView* live) {
    if (const std::string missing = missing_show_files(request.dir); !missing.empty()) {
        err << "kadmo: " << missing << " (`kadmo make-data DIR` writes the default show)\n";
        return ExitUsage;
    }
    {
        const auto files = file_system_only(request.dir);
        std::string absent;
        int count = 0;
        for (const char* name : zot::ImageFileNames)
            if (!files->dos().map_path(name)) {
                absent += (count++ ? ", " : "") + std::string(name).substr(2);
            }
        if (count > 0)
            err << "kadmo: warning: " << count << " picture file" << (count > 1 ? "s are" : " is")
                << " missing, shown black: " << absent << "\n";
    }

    zot::reset_program_state();
    Transcript transcript(&out);
    const auto started = [](const Outcome&) { return zot::host_init_status() == zot::StatusOk; };
    const Outcome outcome =
        run_on_machine(request.settings, request.dir, [] { zot::host_main(); }, transcript, live, started);
    end_transcript(transcript, out);
    if (outcome.kind != Outcome::Kind::Exited) return report(outcome, err);

    const auto module = file_system_only(request.dir)->dos().map_path(zot::ModuleFileName);
    if (report_init_failure(zot::host_init_status(), request.settings, module ? *module : fs::path(),
                            "the show cannot start", err))
        return ExitCannotStart;
    return outcome.exit_code;
}

int run_play(const PlayRequest& request, std::ostream& out, std::ostream& err, LiveView* live) {
    std::error_code error;
    if (!fs::is_regular_file(request.module, error)) {
        err << "kadmo: the module file " << request.module.string() << " does not exist\n";
        return ExitUsage;
    }
    const fs::path folder = request.module.has_parent_path() ? request.module.parent_path() : fs::path(".");
    const std::string name = request.module.filename().string();
    if (name.size() >= zot::PlayHostNameSize || !file_system_only(folder)->dos().map_path(name.c_str())) {
        err << "kadmo: the module file name \"" << name << "\" cannot be given to DOS\n";
        return ExitUsage;
    }

    zot::reset_program_state();
    Transcript transcript(&out);
    const auto played = [](const Outcome&) { return zot::play_host_init_status() == zot::StatusOk; };
    const Outcome outcome = run_on_machine(
        request.settings, folder,
        [&name, &request] { zot::play_host_main(name.c_str(), request.start_position, request.loops); },
        transcript, live, played);
    end_transcript(transcript, out);
    if (outcome.kind != Outcome::Kind::Exited) return report(outcome, err);
    if (report_init_failure(zot::play_host_init_status(), request.settings, request.module,
                            "the module cannot be played", err))
        return ExitCannotStart;
    return outcome.exit_code;
}

}  // namespace frontend
