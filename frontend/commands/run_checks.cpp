/*
 * Turns the options of a run into checks and short messages before anything plays. The problem
 * functions answer in words and use the empty string for no problem, so a caller can hand the text
 * straight to usage_error. The path checks work from one list of named outputs, and the words in
 * that list also decide which outputs may be a stream. The dialog functions set the answered
 * device beside the machine's cards.
 */
#include "frontend/commands/run_checks.h"

#include "frontend/verdict/words.h"

namespace frontend {

int usage_error(std::ostream& err, const std::string& message) {
    err << "kadmo: " << message << "\n";
    return ExitUsage;
}

std::string shell_word(const std::string& path) {
    // An empty path is quoted too: left bare, it would vanish from the command line.
    if (!path.empty() && path.find_first_of(" \t'\"$`\\*?[]&;|<>()#~!") == std::string::npos) return path;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string whole_number_problem(const std::string& text, unsigned long lowest, unsigned long highest) {
    unsigned long value = 0;
    // At most nine digits, so the value stays below 1,000,000,000 and fits a 32-bit unsigned long.
    // A longer text may wrap in the loop, but it is already refused here.
    bool number = !text.empty() && text.size() <= 9;
    for (char c : text) {
        if (c < '0' || c > '9') number = false;
        else value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number && value >= lowest && value <= highest) return "";
    return "give a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not \"" + text +
           "\"";
}

std::vector<NamedPath> run_outputs(const RunArguments& a) {
    // is_stream_output and run_paths_problem compare these words, so a change here must be made
    // there too.
    return {{"the WAV file", a.wav},
            {"the timeline", a.timeline},
            {"the screen file", a.screen},
            {"the video file", a.video},
            {"the frames folder", a.frames}};
}

bool is_stream_output(const NamedPath& output) { return output.what == "the WAV file" || output.what == "the timeline"; }

bool writes_standard_output(const RunArguments& a) { return a.wav == StandardOutputName || a.timeline == StandardOutputName; }

std::string run_paths_problem(const RunArguments& a, const std::vector<NamedPath>& inputs) {
    for (const NamedPath& output : run_outputs(a)) {
        // An empty path is an option not given, and "-" for a stream output names no file that
        // could be tested.
        if (output.path.empty() || (is_stream_output(output) && output.path == StandardOutputName)) continue;
        const std::string problem = output.what == "the frames folder" ? output_folder_problem(output.path, output.what)
                                                                       : output_file_problem(output.path, output.what);
        if (!problem.empty()) return problem;
    }
    return output_clash(run_outputs(a), inputs);
}

std::string dialog_mismatch(const RunArguments& a, const machine::MachineOptions& m) {
    // Without one of these options the user has answered nothing that could disagree with the
    // machine.
    if (!a.device && !a.port && !a.irq && !a.no_gus) return "";
    const DialogDevice device = answered_dialog_device(a);
    if (device == DialogDevice::NoSound)
        return a.wav.empty() ? "" : "the dialog's answer is No sound, which drives no card: the WAV file holds silence";
    if (device == DialogDevice::UltraSound) {
        if (!m.gus.present) return "the dialog's answer is the UltraSound, but the machine has none (without --no-gus it has)";
        if (a.port && parse_dialog_port(*a.port) != m.gus.base_port) {
            const std::string port = hex_port(parse_dialog_port(*a.port));
            return "the dialog's answer --port " + *a.port + " names an UltraSound at " + port +
                   "h, but the machine's is at " + hex_port(m.gus.base_port) + "h; --gus-port " + port + " would match";
        }
        return "";
    }
    if (!m.sb.present) return "the dialog's answer is a Sound Blaster, but the machine has none (without --no-sb it has)";
    if (a.port && parse_dialog_port(*a.port) != m.sb.base_port) {
        const std::string port = hex_port(parse_dialog_port(*a.port));
        return "the dialog's answer --port " + *a.port + " names a Sound Blaster at " + port +
               "h, but the machine's is at " + hex_port(m.sb.base_port) + "h; --sb-port " + port + " would match";
    }
    // The port is compared first and returns at once, so a user with both wrong hears of the IRQ
    // after mending the port.
    if (a.irq && parse_dialog_irq(*a.irq) != m.sb.irq) {
        const std::string irq = std::to_string(parse_dialog_irq(*a.irq));
        return "the dialog's answer --irq " + irq + " names IRQ " + irq + ", but the machine's Sound Blaster uses IRQ " +
               std::to_string(m.sb.irq) + " (the program will hear no block ends and play silence); --sb-irq " + irq +
               " would match";
    }
    return "";
}

std::string answered_device(const RunArguments& a, const machine::MachineOptions& m) {
    const DialogDevice device = answered_dialog_device(a);
    switch (device) {
        case DialogDevice::UltraSound:
            // A port or IRQ the user did not give is shown as the machine's own.
            return "UltraSound " + hex_port(a.port ? parse_dialog_port(*a.port) : m.gus.base_port) + "h";
        case DialogDevice::Sb44:
        case DialogDevice::Sb22:
            return std::string(device == DialogDevice::Sb44 ? "SB 44 mono " : "SB 22 srnd ") +
                   hex_port(a.port ? parse_dialog_port(*a.port) : m.sb.base_port) + "h IRQ " +
                   std::to_string(a.irq ? parse_dialog_irq(*a.irq) : m.sb.irq);
        case DialogDevice::NoSound: return "No sound";
    }
    return "";
}

std::unique_ptr<LiveView> open_window_if_wanted(const LiveFrontEnds& live, const RunArguments& a, std::ostream& err,
                                                bool terminal_keys) {
    // Calling an empty std::function throws, so a build without a window is caught here.
    if (a.headless || !live.window) return nullptr;
    return live.window(terminal_keys, err);
}

}  // namespace frontend
