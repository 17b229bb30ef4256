#include "frontend/commands/play_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "frontend/commands/play_summary.h"
#include "frontend/runner/interrupt.h"
#include "frontend/runner/pending_output.h"
#include "frontend/verdict/module_check.h"
#include "frontend/verdict/words.h"
#include "tools/png_io.h"

namespace frontend {
namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    read_module_file(path, bytes, error);  // a file that cannot be read has no song
    return bytes;
}

// Remembers the time of the last display refresh.
class RunLength : public LiveView, public machine::VideoSink {
public:
    void attach(machine::Machine&, KeyFeeder&) override {}
    machine::VideoSink* video_sink() override { return this; }
    void display_refresh(const machine::VgaState&, machine::Ticks at) override { last_ = at; }
    machine::Ticks last() const { return last_; }

private:
    machine::Ticks last_ = 0;
};

// Whether the module's song stays on its first row for ever: `play` can then never see
// it played once, whatever the loop count.
bool never_leaves_first_row(const std::string& module) {
    return song_never_leaves_its_first_row(file_bytes(module));
}

// How long `request` plays: the song's length from a run in virtual time without sound
// (the song's pace does not depend on the device), or the --seconds time when that comes
// first; none when it plays until stopped or does not load.
std::optional<machine::Ticks> play_length(PlayRequest request) {
    const std::optional<machine::Ticks> esc_at = request.settings.esc_at;
    if (request.loops == 0 || never_leaves_first_row(request.module)) return esc_at;
    RunSettings quiet;
    quiet.machine = request.settings.machine;
    DialogAnswer none;
    none.device = DialogDevice::NoSound;
    quiet.keys = dialog_keys(none);
    quiet.esc_at = esc_at;
    request.settings = quiet;
    RunLength length;
    std::ostringstream out, err;
    if (run_play(request, out, err, &length) != 0) return std::nullopt;
    // Cut by the Esc: the run lasts until it (its last refresh, at 70 Hz, comes just before).
    if (esc_at && length.last() + machine::ClockRateHz / 70 >= *esc_at) return esc_at;
    return length.last();
}

bool presses_esc(const std::vector<KeyPress>& script) {
    const Key esc = *key_by_name("Esc");
    for (const KeyPress& p : script)
        if (p.key == esc) return true;
    return false;
}

// The checks before anything plays: the modules can be read, the outputs written (and
// then of one module only), and --start is inside every song.
std::optional<int> refuse_paths(const PlayCommand& c, std::ostream& err) {
    std::vector<NamedPath> inputs;
    for (const std::string& module : c.modules) {
        if (std::string problem = input_file_problem(module, "the module file"); !problem.empty())
            return usage_error(err, problem);
        if (std::string problem = module_name_problem(module); !problem.empty()) return usage_error(err, problem);
        // The file the program will read, as DOS finds it by that name.
        inputs.push_back({"the module file", module_as_read(module).value_or(module)});
    }
    if (std::string problem = run_paths_problem(c.arguments, inputs); !problem.empty()) return usage_error(err, problem);
    if (!c.transcript.empty()) {
        std::vector<NamedPath> outputs = run_outputs(c.arguments);
        outputs.push_back({"the transcript file", c.transcript});
        if (std::string problem = output_file_problem(c.transcript, "the transcript file"); !problem.empty())
            return usage_error(err, problem);
        if (std::string problem = output_clash(outputs, inputs); !problem.empty()) return usage_error(err, problem);
    }
    if (c.modules.size() > 1) {
        for (const NamedPath& output : run_outputs(c.arguments))
            if (!output.path.empty())
                return usage_error(err, output.what + " takes the sound of one module: give one FILE with it");
    }
    if (c.start_position == 0) return std::nullopt;
    for (const std::string& module : c.modules) {
        const auto length = header_song_length(file_bytes(module));
        if (length && c.start_position >= *length)
            return usage_error(err, "--start " + std::to_string(c.start_position) + ": the song of " + module + " has " +
                                        std::to_string(*length) + (*length == 1 ? " order position" : " order positions") +
                                        " (0 to " + std::to_string(*length - 1) + ")");
    }
    return std::nullopt;
}

// A headless run that plays until Esc, which no one presses, is refused.
std::optional<int> refuse_endless(const PlayCommand& c, std::ostream& err) {
    if (c.arguments.seconds || presses_esc(parse_key_script(c.arguments.keys))) return std::nullopt;
    if (c.loops == 0)
        return usage_error(err, "--loops 0 plays until Esc, which no one presses in a headless run: give "
                                "--seconds N or a loop count");
    for (const std::string& module : c.modules)
        if (never_leaves_first_row(module))
            return usage_error(err, "the song of " + module +
                                        " never leaves its first row, so its end cannot be seen and it plays "
                                        "until Esc, which no one presses in a headless run: give --seconds N");
    return std::nullopt;
}

// How long each file of the list plays, found once (a seek plays the file again).
using PlayLengths = std::vector<std::optional<std::optional<machine::Ticks>>>;

// What the terminal's status line says of module `i`.
PlayStatus play_status(const PlayCommand& c, size_t i, const RunArguments& arguments, const PlayRequest& request,
                       bool screen, PlayLengths& lengths) {
    PlayStatus status;
    const std::string& module = c.modules[i];
    status.file = (c.modules.size() > 1 ? "[" + std::to_string(i + 1) + "/" + std::to_string(c.modules.size()) + "] "
                                        : std::string()) +
                  std::filesystem::path(module).filename().string();
    status.song_length = header_song_length(file_bytes(module)).value_or(0);
    if (lengths.size() <= i) lengths.resize(i + 1);
    if (!lengths[i]) lengths[i] = play_length(request);
    status.total = *lengths[i];
    status.device = answered_device(arguments, request.settings.machine);
    status.screen = screen;
    return status;
}

// The later files' dialog gets the first's answers as options would give them.
void answer_with(RunArguments& a, const DialogAnswer& answer) {
    const DialogDevice device = answer.device.value_or(DialogDevice::UltraSound);
    a.device = dialog_device_name(device);
    a.port = answer.port ? std::optional<std::string>(hex_port(*answer.port)) : std::nullopt;
    a.irq = answer.irq ? std::optional<std::string>(std::to_string(*answer.irq)) : std::nullopt;
}

// The script's untimed keys answered the first file's dialog: the later files' dialogs
// get the answer's keys instead, and the timed keys as given.
void keep_only_the_dialogs_untimed_keys(RunSettings& settings) {
    const size_t dialog = settings.dialog ? dialog_keys(*settings.dialog).size() : 0;
    std::vector<KeyPress> keys(settings.keys.begin(), settings.keys.begin() + static_cast<std::ptrdiff_t>(dialog));
    for (size_t k = dialog; k < settings.keys.size(); ++k)
        if (settings.keys[k].at) keys.push_back(settings.keys[k]);
    settings.keys = std::move(keys);
}

}  // namespace

int run_play_command(const PlayCommand& c, std::ostream& given_out, std::ostream& err, const LiveFrontEnds& live) {
    if (const auto refused = refuse_paths(c, err)) return *refused;
    std::ostream& out = writes_standard_output(c.arguments) ? err : given_out;
    auto window = open_window_if_wanted(live, c.arguments, err, live.from_terminal);
    bool real_time = !window && live.from_terminal && live.terminal_player && !c.arguments.headless &&
                     c.arguments.wav.empty();
    bool screen = real_time && live.terminal_screen && !c.status_line;
    if (!window && !real_time)
        if (const auto refused = refuse_endless(c, err)) return *refused;
    // The dialog is answered once for the list: what the first file's dialog took (from
    // the options, the script or the keys typed) answers it for the files after.
    RunArguments arguments = c.arguments;
    bool answered = false;
    std::ostringstream transcript_text;  // for --transcript
    std::vector<FileOutcome> outcomes;  // of the files reached, in their order (the keys go one at a time)
    int code = 0;
    if (window) window->use_player_keys();
    std::optional<machine::Ticks> seek;  // a seek key's, for the file played again
    PlayLengths lengths;
    for (size_t i = 0; i < c.modules.size();) {
        PlayRequest request;
        request.module = c.modules[i];
        request.start_position = c.start_position;
        request.loops = c.loops;
        request.settings = make_run_settings(arguments, window != nullptr || screen);
        if (answered) keep_only_the_dialogs_untimed_keys(request.settings);
        if (seek) request.settings.seek = *seek > 0 ? seek : std::nullopt;
        if (i == 0)
            if (const std::string note = dialog_mismatch(c.arguments, request.settings.machine); !note.empty())
                err << "kadmo: note: " << note << "\n";
        // Without the terminal's status line, a line says which file of how many plays.
        if (!real_time && c.modules.size() > 1)
            err << "kadmo: playing " << i + 1 << "/" << c.modules.size() << ": " << c.modules[i] << "\n";
        std::unique_ptr<LiveView> terminal;
        StatusLine* status = nullptr;
        if (real_time) {
            terminal = live.terminal_player(play_status(c, i, arguments, request, screen, lengths), status, err);
            if (!terminal) {
                err << "kadmo: playing headless, in virtual time\n";
                real_time = screen = false;
                request.settings = make_run_settings(arguments, false);
                if (answered) keep_only_the_dialogs_untimed_keys(request.settings);
                if (seek) request.settings.seek = *seek > 0 ? seek : std::nullopt;
                if (const auto refused = refuse_endless(c, err)) return *refused;
            } else {
                terminal->use_player_keys();
            }
        }
        if (window && live.window_status)
            live.window_status(*window, i, play_status(c, i, arguments, request, false, lengths));
        RunRecord record;
        request.settings.record = &record;
        LiveView* view = window ? window.get() : terminal.get();
        // The transcript: to --transcript's file; not on a terminal's status line; after the
        // program's screen on the terminal's own; else where it was asked.
        std::ostringstream not_shown;
        std::ostream& transcript = !c.transcript.empty() ? transcript_text : status && !screen ? not_shown : out;
        std::ostringstream file_err;
        int result = 0;
        bool stopped = false;
        ListRequest asked;
        if (screen) {
            // The terminal shows what the program prints on its screen; the transcript
            // comes after, on the terminal's own.
            std::ostringstream held;
            result = run_play(request, held, file_err, view);
            stopped = view->stop_requested();
            asked = view->list_request();
            terminal.reset();
            transcript << held.str() << std::flush;
        } else {
            result = run_play(request, transcript, file_err, view);
            stopped = view && view->stop_requested();
            if (view) asked = view->list_request();
        }
        // A run ended by a key may not have heard its Esc (typed while the module
        // loaded, before the program listens): stopped then, as asked, not failed.
        const bool asked_to_end = stopped || asked.kind != ListRequest::Kind::None;
        if (asked_to_end && result == ExitStopped) {
            result = 0;
            file_err.str("");
        }
        err << file_err.str() << std::flush;
        if (outcomes.size() <= i) outcomes.resize(i + 1);
        // The time heard: after a seek, from its moment.
        machine::Ticks heard = record.ended_at;
        if (request.settings.seek && record.first_row_at) {
            const machine::Ticks from = *record.first_row_at + *request.settings.seek;
            heard = heard > from ? heard - from : 0;
        }
        outcomes[i] = {c.modules[i], result, last_message(file_err.str()), outcomes[i].ran + heard};
        if (!answered)
            if (const auto answer = dialog_answer_of_keys(record.bios_keys)) {
                answer_with(arguments, *answer);
                answered = true;
            }
        if (code == 0) code = result;
        if (interrupt_requested() || stopped) break;
        // The keys' way through the list: the same file again from a seek's moment, the
        // one before, or the next.
        seek.reset();
        if (asked.kind == ListRequest::Kind::Seek && record.first_row_at) {
            const int64_t now = static_cast<int64_t>(asked.at) - static_cast<int64_t>(*record.first_row_at);
            seek = static_cast<machine::Ticks>(
                std::max<int64_t>(0, now + int64_t{asked.seek_seconds} * static_cast<int64_t>(machine::ClockRateHz)));
        } else if (asked.kind == ListRequest::Kind::Previous) {
            i = i > 0 ? i - 1 : 0;
        } else {
            ++i;
        }
    }
    if (c.modules.size() > 1) print_summary(c.modules, outcomes, err);
    if (!c.transcript.empty()) {
        std::string error;
        const std::string text = transcript_text.str();
        if (!PendingOutput::write_whole(c.transcript, text.data(), text.size(), error)) {
            err << "kadmo: " << error << "\n";
            if (code == 0) code = ExitUsage;
        }
    }
    return code;
}

}  // namespace frontend
