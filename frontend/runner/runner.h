// Runs a program on the virtual PC: builds the machine from the options, attaches the
// sinks (console transcript, WAV, frames, timeline, and those of a live front end),
// presses the script's keys, runs the show or the `play` host, and tells what happened.
//
// Exit codes: a program that ran gives its own exit code (the show's 0);
//   1  the show or module could not start (ZOT_init failed; the reason on `err`)
//   2  a usage or file error before or around the run (missing show file, unwritable output)
//   3  a machine fault (its message on `err`)
//   4  the run was stopped: the program had not ended a while after the --seconds Esc
//      (pressed again every esc_repeat meanwhile)
//   5  an internal error: something went wrong in kadmo itself (its message on `err`)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/outputs/wav_writer.h"
#include "frontend/runner/key_script.h"
#include "machine/clock.h"
#include "machine/machine.h"

namespace frontend {

inline constexpr int ExitCannotStart = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitMachineFault = 3;
inline constexpr int ExitStopped = 4;
inline constexpr int ExitInternalError = 5;

// The show's picture folder, as the host's file names have it.
inline constexpr const char* ShowDataFolder = "data";

// How long after the --seconds Esc the program may take to end by itself.
inline constexpr machine::Ticks StopGrace = 5 * machine::ClockRateHz;
// While it has not ended, Esc is pressed again this long after the last press, as someone
// at the keyboard would: a program still loading its module has not yet put in its own
// keyboard handler, and the BIOS's buffer keeps a key pressed then where the program never
// looks. A program that has seen Esc ends within 10 ms, the show within 0.16 s when the Esc
// comes while it loads its pictures (at 100 %: processor work, longer in step on a slower
// processor), so a press 1 s later, longer in step below 100 %, never reaches a program
// that saw the one before.
inline constexpr machine::Ticks esc_repeat(uint32_t cpu_speed_percent) {
    return cpu_speed_percent >= 100 ? machine::ClockRateHz
                                    : machine::ClockRateHz * 100 / (cpu_speed_percent ? cpu_speed_percent : 1);
}

// What a run tells besides its exit code, filled in for a caller who asks.
struct RunRecord {
    std::vector<uint16_t> bios_keys;  // the keys the program read through int 16h (the dialog's answers)
    machine::Ticks ended_at = 0;      // the virtual time at the run's end
    std::optional<machine::Ticks> first_row_at;  // when the song's first row was read
};

struct RunSettings {
    machine::MachineOptions machine;  // dos_root is set by the runner
    // The whole key script: the dialog's answers first, then the --keys presses.
    std::vector<KeyPress> keys;
    // What the first of those keys answer the setup dialog, when the command line said it.
    std::optional<DialogAnswer> dialog;
    // A program that waits for a key with no untimed key left gets Enter (headless).
    bool answer_with_enter = true;
    // --seconds: Esc at this virtual time (after a seek: this long after its moment), and
    // again every esc_repeat while the program runs on; the run stops StopGrace after the
    // first.
    std::optional<machine::Ticks> esc_at;
    // `play` --seek: the sound and pictures from this long after the song's first row on
    // (frontend/runner/seek_gate.h).
    std::optional<machine::Ticks> seek;
    std::string wav_path;
    SoundFormat sound_format = SoundFormat::Wav;  // of the file at wav_path
    std::string frames_dir;
    std::string timeline_path;
    std::string screen_path;
    std::string video_path;  // the run as a video through ffmpeg (frontend/outputs/video_recorder.h)
    RunRecord* record = nullptr;  // filled when set
};

struct ShowRequest {
    std::filesystem::path dir = ".";
    RunSettings settings;
};

struct PlayRequest {
    std::filesystem::path module;
    uint16_t start_position = 0;
    uint16_t loops = 1;  // 0: until Esc
    RunSettings settings;
};

// What someone at a live front end asked of `play` while a song played, besides
// stopping: the run then ends (Esc for the program), and `play` goes on as asked.
struct ListRequest {
    enum class Kind : uint8_t { None, Pause, Previous, Next, Seek, Quit };
    Kind kind = Kind::None;
    machine::Ticks at = 0;     // the virtual time it was asked
    int seek_seconds = 0;      // Seek: how far (back when negative)
};

// A front end that shows the run as it happens (the window) plugs in here: it gets the
// machine and the key feeder before the program starts, and its sinks receive the same
// refreshes and sound as the files.
class LiveView {
public:
    virtual ~LiveView() = default;
    virtual void attach(machine::Machine& machine, KeyFeeder& keys) = 0;
    virtual machine::VideoSink* video_sink() { return nullptr; }
    virtual machine::AudioSink* audio_sink() { return nullptr; }
    // The machine is about to go away.
    virtual void detach() {}
    // The user asked the run to stop (closed the window, typed q): `play` plays no
    // further files.
    virtual bool stop_requested() const { return false; }
    // The program could not start because no card answers where the dialog's answers
    // point (the player's status 11), after the machine went away: `note` says so and
    // which answers match. The window keeps its last screen with the note under it until
    // a key or its close.
    virtual void start_failed(const std::string& note) { (void)note; }
    // `play` asks for its keys (frontend/live/player_keys.h) while a song plays.
    virtual void use_player_keys() {}
    // What was asked while the last run played (Previous, Next or Seek; None).
    virtual ListRequest list_request() const { return {}; }
};

// `kadmo [DIR]`. The console transcript goes to `out` as it is printed; reasons go to `err`.
int run_show(const ShowRequest& request, std::ostream& out, std::ostream& err, LiveView* live = nullptr);

// `kadmo play FILE.xm`.
int run_play(const PlayRequest& request, std::ostream& out, std::ostream& err, LiveView* live = nullptr);

// What stands in the way of running the show from `dir`, in plain words; empty when
// nothing does. The DOS paths are looked up as the program will open them (case does
// not matter).
std::string missing_show_files(const std::filesystem::path& dir);
// What the commands add to it: how to make a show.
inline constexpr const char* MakeDataHint = " (`kadmo make-data DIR` writes the default show)";

// What stands in the way of giving the module's file name to the emulated DOS, in plain
// words; empty when nothing does. A byte that DOS reads as a path separator, a drive or a
// wildcard (\ : * ?), or a control character, would make the name reach another file.
std::string module_name_problem(const std::filesystem::path& module);
// The file the program reads when given `module`, as the DOS names map to it; none when
// the name cannot be given to DOS.
std::optional<std::filesystem::path> module_as_read(const std::filesystem::path& module);

// The files of the show in `dir` that the program reads (the module and the pictures
// there are), as the host's DOS names map to them.
std::vector<std::filesystem::path> show_files(const std::filesystem::path& dir);

}  // namespace frontend
