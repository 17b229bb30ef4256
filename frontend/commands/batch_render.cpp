/*
 * Renders a list of modules to sound files by running one child process per module, up to `jobs`
 * at a time. run_batch_render first refuses bad options and clashing names, then has longest_first
 * measure the songs and choose the starting order. Each child writes its sound and its error text
 * into a temporary folder; when it ends, end_run renames a good file into place, records a
 * FileOutcome at the module's place in the list and tells Progress. A signal ends the starting of
 * runs, and those still going are killed and waited for before the temporary folder is removed.
 * The summary and the exit code follow the list's order, not the order in which runs ended.
 */
#include "frontend/commands/batch_render.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "frontend/commands/play_summary.h"
#include "frontend/outputs/temporaries.h"
#include "frontend/runner/interrupt.h"
#include "frontend/runner/runner.h"
#include "frontend/verdict/module_check.h"
#include "tools/png_io.h"

extern char** environ;

namespace frontend {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns the exit code as well as printing, so that a check can refuse the command in one return
// statement.
int usage(std::ostream& err, const std::string& problem) {
    err << "kadmo play: " << problem << "\n";
    return ExitUsage;
}

// m:ss of wall-clock time.
std::string clock_text(double seconds) {
    // Rounded to whole seconds before the split, so 59.6 becomes 60 and prints as 1:00, never as
    // 0:60.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// The lowest byte comes first: 44 AC 00 00 (hex) gives 0x44 + (0xAC << 8) = 68 + 44032 = 44100.
// The caller must make sure that at + bytes lies within the string.
uint64_t little_endian(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
    return v;
}

// The length of the sound a WAV or FLAC file holds, in virtual time (0 when unknown).
machine::Ticks sound_length(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read, so that the size tests below refuse a short or missing file,
    // which then has length 0.
    head.resize(static_cast<size_t>(in.gcount()));
    uint64_t frames = 0, rate = 0;
    if (head.size() >= 44 && head.compare(0, 4, "RIFF") == 0) {
        // The fixed offsets hold for the plain 44-byte header, with the data chunk straight after
        // the format: rate at 24, bytes per frame at 32, data size at 40.
        rate = little_endian(head, 24, 4);
        const uint64_t frame_bytes = little_endian(head, 32, 2);
        if (frame_bytes) frames = little_endian(head, 40, 4) / frame_bytes;
    } else if (head.size() >= 26 && head.compare(0, 4, "fLaC") == 0) {
        // STREAMINFO: 20 bits of rate, 3 of channels, 5 of sample size, 36 of samples.
        auto byte = [&](size_t at) { return uint64_t{static_cast<uint8_t>(head[at])}; };
        // The rate straddles three bytes: 0A C4 4x gives 40960 + 3136 + 4 = 44100. The low half of
        // byte 20 belongs to the channels and sample size, as the high half of byte 21 does to the
        // sample size, hence the mask below.
        rate = byte(18) << 12 | byte(19) << 4 | byte(20) >> 4;
        frames = (byte(21) & 0x0F) << 32 | byte(22) << 24 | byte(23) << 16 | byte(24) << 8 | byte(25);
    }
    // Multiplied before the division, so that the part of a second beyond the last whole one is
    // kept.
    return rate ? frames * machine::ClockRateHz / rate : 0;
}

// The command line of one module's run: the batch's options, its output in place of --wav
// (every option of RunArguments that a headless run takes, but the single files').
std::vector<std::string> run_arguments(const PlayCommand& c, const std::string& executable, const std::string& module,
                                       const std::string& output) {
    const RunArguments& a = c.arguments;
    std::vector<std::string> args{executable, "play", "--headless", "--wav", output};
    // An option that was not given is left out altogether, so the child applies its own default
    // just as a single run would.
    auto option = [&](const char* name, const std::optional<std::string>& value) {
        if (value) args.insert(args.end(), {name, *value});
    };
    auto number = [&](const char* name, const std::optional<uint32_t>& value) {
        if (value) args.insert(args.end(), {name, std::to_string(*value)});
    };
    if (!a.keys.empty()) args.insert(args.end(), {"--keys", a.keys});
    option("--device", a.device);
    option("--port", a.port);
    option("--irq", a.irq);
    option("--gus-port", a.gus_port);
    number("--gus-memory", a.gus_memory_kb);
    if (a.no_gus) args.push_back("--no-gus");
    option("--sb-port", a.sb_port);
    option("--sb-irq", a.sb_irq);
    if (a.no_sb) args.push_back("--no-sb");
    number("--cpu-speed", a.cpu_speed_percent);
    number("--ram", a.ram_mb);
    option("--seconds", a.seconds);
    option("--seek", a.seek);
    option("--format", a.format);
    // The -- ends the options, so a module whose name starts with a dash is still taken as a file.
    args.insert(args.end(), {"--start", std::to_string(c.start_position), "--loops", std::to_string(c.loops), "--",
                             module});
    return args;
}

// One module's run as it goes.
struct Run {
    // The module's place in the command's list, not in the starting order; it also selects the
    // entry in `outputs` and `outcomes`.
    size_t index = 0;
    pid_t pid = -1;
    fs::path output;  // in the temporary folder
    fs::path said;    // its standard error
};

// Starts `args` with standard input and output on /dev/null and standard error into `said`.
pid_t spawn(const std::vector<std::string>& args, const fs::path& said) {
    // These pointers borrow the strings of `args`, which must stay unchanged until posix_spawn
    // returns; the closing null marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // argv[0] is used as a path, with no search through PATH. A failed start is reported as -1,
    // which the caller tests before it waits for anything.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Follows the shell's convention for a child ended by a signal: SIGKILL, number 9, gives 137.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return ExitInternalError;
}

// A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the batch shows as it goes: a bar on a terminal, redrawn in place, else a line
// per file.
class Progress {
public:
    Progress(std::ostream& err, size_t total, bool bar) : err_(err), total_(total), bar_(bar), start_(Clock::now()) {}

    void file_done(size_t done, const FileOutcome& outcome, const std::string& output) {
        std::string line = "[" + std::to_string(done) + "/" + std::to_string(total_) + "] ";
        if (outcome.code == 0)
            line += "rendered " + outcome.module + " -> " + output + " (" + minutes_text(outcome.ran) + ")";
        else
            line += ending_word(outcome) + (" " + outcome.module) + ": " + outcome.reason;
        // Set before the redraw below, so that the bar counts this file too.
        done_ = done;
        // On a terminal only what did not render interrupts the bar.
        if (!bar_ || outcome.code != 0) {
            clear();
            err_ << "kadmo: " << line << "\n";
        }
        draw();
    }

    // Between files the bar is drawn again four times a second (for the time gone).
    void tick() {
        if (Clock::now() - drawn_at_ >= std::chrono::milliseconds(250)) draw();
    }

    // The bar leaves the line for what follows.
    void clear() {
        // The carriage return goes to the start of the line and the escape sequence erases to its
        // end. Nothing is written when no bar stands there, so calling it twice does no harm.
        if (bar_ && drawn_) err_ << "\r\x1b[K" << std::flush;
        drawn_ = false;
    }

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    void draw() {
        if (!bar_) return;
        const double gone = elapsed();
        // The mean time per finished file times the files left: 3 of 12 done in 30 s gives 10 * 9
        // = 90 s, shown as 1:30. With none done there is no mean, and dashes stand in for it.
        const std::string left = done_ ? clock_text(gone / static_cast<double>(done_) * static_cast<double>(total_ - done_))
                                       : "-:--";
        const std::string text = " " + std::to_string(done_) + "/" + std::to_string(total_) + " files, " +
                                 clock_text(gone) + " gone, " + left + " left";
        winsize size{};
        const int columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
        // Two columns go to the brackets and one stays free so that the line does not wrap, which
        // would spoil redrawing in place. On 80 columns a text of 40 leaves 37; on a terminal too
        // narrow the bar is dropped and the text stays.
        const int width = std::max(0, std::min(40, columns - 1 - static_cast<int>(text.size()) - 2));
        std::string bar;
        if (width > 0) {
            // Rounded down, so the bar is full only when every file is done: 3 of 12 on a width of
            // 37 gives 9.25, so 9 marks and 28 dots.
            const int full = static_cast<int>(static_cast<double>(width) * static_cast<double>(done_) /
                                              static_cast<double>(total_ ? total_ : 1));
            bar = "[" + std::string(full, '#') + std::string(width - full, '.') + "]";
        }
        // The erase at the end removes what an earlier, longer text left behind.
        err_ << "\r" << bar << text << "\x1b[K" << std::flush;
        drawn_ = true;
        drawn_at_ = Clock::now();
    }

    std::ostream& err_;
    size_t total_;
    bool bar_;
    Clock::time_point start_;
    size_t done_ = 0;
    bool drawn_ = false;
    Clock::time_point drawn_at_{};
};

// The modules in the order their runs start: the longest songs first, so that the last
// runs to end are short ones and the jobs end together (a module the player refuses, or
// one that cannot be read, takes no time). The songs are measured on `jobs` threads.
std::vector<size_t> longest_first(const std::vector<std::string>& modules, size_t jobs) {
    // A module that is unreadable or refused keeps cost 0 and so sorts behind every song with a
    // measured length.
    std::vector<uint64_t> cost(modules.size(), 0);
    std::atomic<size_t> next{0};
    auto measure = [&] {
        // The atomic increment gives each index to one thread only, so the threads write to
        // different elements of `cost` and need no lock.
        for (size_t i; (i = next++) < modules.size();) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!tools::read_file_bytes(modules[i], bytes, error)) continue;
            const CheckedModule checked = check_module_file(bytes, 0);
            if (checked.module.verdict == zot::xm::Verdict::Ok) cost[i] = song_pass(bytes, checked).interrupts;
        }
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread measures too: 8 jobs and 3 modules make 2 threads
    // beside it.
    for (size_t t = 1; t < std::min(jobs, modules.size()); ++t) threads.emplace_back(measure);
    measure();
    // All must have ended before `cost` is read, and before the locals they hold by reference go
    // away.
    for (std::thread& t : threads) t.join();
    std::vector<size_t> order(modules.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, not modules: costs 5, 0, 9 give the order 2, 0, 1. Being stable, it leaves
    // songs of equal cost in the list's order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
    return order;
}

}  // namespace

std::vector<std::string> batch_output_names(const std::vector<std::string>& modules, const std::string& dir,
                                            SoundFormat format) {
    const char* extension = format == SoundFormat::Flac ? ".flac" : ".wav";
    std::vector<std::string> names;
    // The folders of the module's path are dropped, which is why modules from different folders
    // can clash.
    for (const std::string& m : modules) names.push_back((fs::path(dir) / (fs::path(m).filename().string() + extension)).string());
    return names;
}

int run_batch_render(const PlayCommand& c, const BatchRender& batch, std::ostream& err) {
    const RunArguments& a = c.arguments;
    if (!a.wav.empty() || !a.screen.empty() || !a.timeline.empty())
        return usage(err, "--wav-dir writes a file for each module: --wav, --screen and --timeline name a single "
                          "file; give them without --wav-dir");
    if (c.loops == 0 && !a.seconds)
        return usage(err, "--loops 0 plays until Esc, which no one presses in a batch render: give --seconds too");
    const SoundFormat format = a.format && *a.format == "flac" ? SoundFormat::Flac : SoundFormat::Wav;

    // Two modules of the same file name (from two folders, or one given twice) would write
    // the same file: refused before anything runs.
    const std::vector<std::string> outputs = batch_output_names(c.modules, batch.dir, format);
    // emplace leaves an existing entry alone, so on a clash `at` still points to the first module
    // with that name and the message can give both.
    std::map<std::string, size_t> first_of;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto [at, fresh] = first_of.emplace(outputs[i], i);
        if (!fresh)
            return usage(err, c.modules[at->second] + " and " + c.modules[i] + " would both be rendered to " +
                                  outputs[i] + ": rename one, or render them into separate folders");
    }

    std::error_code error;
    if (!fs::is_directory(batch.dir)) {
        // Makes one level only: the parent folder must exist already.
        fs::create_directory(batch.dir, error);
        if (error) return usage(err, "cannot make the folder " + batch.dir + ": " + error.message());
    }
    // mkdtemp replaces the X's in this string, so `work` is taken from it afterwards. Lying inside
    // the target folder, the temporary one shares its file system, and a finished file can be
    // renamed into place without a copy.
    std::string pattern = (fs::path(batch.dir) / ".kadmo-render-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return usage(err, "cannot write into the folder " + batch.dir);
    const fs::path work = pattern;
    const int listed = register_temporary(work, true);

    // hardware_concurrency may return 0 when the number is unknown; at least one job is needed for
    // the loop below to start anything.
    const size_t jobs = std::max<size_t>(1, batch.jobs ? batch.jobs : std::thread::hardware_concurrency());
    Progress progress(err, c.modules.size(), batch.progress_bar);
    // An empty entry means that the module's run never started.
    std::vector<std::optional<FileOutcome>> outcomes(c.modules.size());
    std::vector<Run> running;
    const std::vector<size_t> order = longest_first(c.modules, jobs);
    size_t next = 0, done = 0;
    auto stop_requested = [] { return interrupt_requested(); };
    // The error text and the sound's length are read first, since the rename and the removals take
    // those files away. After a successful rename, removing run.output finds nothing, which is no
    // error.
    auto end_run = [&](const Run& run, int code) {
        FileOutcome outcome{c.modules[run.index], code, last_message(read_text(run.said)), 0};
        if (code == 0) {
            outcome.ran = sound_length(run.output);
            fs::rename(run.output, outputs[run.index], error);
            if (error) {
                outcome.code = ExitUsage;
                outcome.reason = "cannot write " + outputs[run.index] + ": " + error.message();
            }
        }
        fs::remove(run.output, error);
        fs::remove(run.said, error);
        progress.file_done(++done, outcome, outputs[run.index]);
        outcomes[run.index] = outcome;
    };

    while ((next < c.modules.size() && !stop_requested()) || !running.empty()) {
        while (running.size() < jobs && next < c.modules.size() && !stop_requested()) {
            Run run;
            run.index = order[next++];
            run.output = work / fs::path(outputs[run.index]).filename();
            // Named by index, so that no two runs share an error file.
            run.said = work / (std::to_string(run.index) + ".err");
            run.pid = spawn(run_arguments(c, batch.executable, c.modules[run.index], run.output.string()), run.said);
            if (run.pid < 0) {
                // Put where a child's own message would be, so that end_run finds the reason in
                // the same way. The run never enters `running`, as there is no process to wait
                // for.
                std::ofstream(run.said) << "kadmo: cannot start " << batch.executable << "\n";
                end_run(run, ExitInternalError);
                continue;
            }
            running.push_back(run);
        }
        // Leaves the runs still going in `running`, for the stop branch below to end.
        if (stop_requested()) break;
        bool ended = false;
        // `r` moves on only when nothing was erased, since erasing brings the next run to the same
        // place.
        for (size_t r = 0; r < running.size();) {
            int status = 0;
            if (waitpid(running[r].pid, &status, WNOHANG) == running[r].pid) {
                end_run(running[r], exit_code_of(status));
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
                ended = true;
            } else {
                ++r;
            }
        }
        if (!ended) {
            // Sleeps only when no run ended, so a freed place is filled at once and waiting does
            // not keep a processor busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            progress.tick();
        }
    }

    int code = 0;
    if (stop_requested()) {
        // Stopped: the runs still going are ended and nothing of them is kept (a second
        // signal, which ends kadmo at once, removes the listed temporary folder).
        for (const Run& run : running) kill(run.pid, SIGTERM);
        // Waits in a second loop, after all have had the signal, so that they shut down side by
        // side. Each must be gone before the folder is removed, or it could still be writing
        // there.
        for (const Run& run : running) {
            int status = 0;
            waitpid(run.pid, &status, 0);
            outcomes[run.index] = FileOutcome{c.modules[run.index], ExitInterrupted, "stopped, nothing kept", 0};
        }
        running.clear();
        code = interrupt_exit_code();
    }
    fs::remove_all(work, error);
    // Only after the removal: until then a second signal must still find the folder listed.
    unregister_temporary(listed);
    progress.clear();

    // The summary names the modules in the list's order, those never started last.
    std::vector<std::string> modules;
    // Runs parallel to the front of `modules`: entry k is the outcome of modules[k], which is why
    // those without one are appended afterwards.
    std::vector<FileOutcome> reached;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i]) continue;
        modules.push_back(c.modules[i]);
        reached.push_back(*outcomes[i]);
        // Keeps the first failure in the list's order, and leaves the code of an interruption as
        // it is.
        if (code == 0 && outcomes[i]->code != 0) code = outcomes[i]->code;
    }
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (!outcomes[i]) modules.push_back(c.modules[i]);
    if (c.modules.size() > 1) print_summary(modules, reached, err);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", progress.elapsed());
    err << "kadmo: rendered into " << batch.dir << " in " << seconds << " s with " << jobs
        << (jobs == 1 ? " job" : " jobs") << "\n";
    return code;
}

}  // namespace frontend
