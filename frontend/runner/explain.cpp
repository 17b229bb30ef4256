/*
 * Puts the end of a run into words for the error stream, or into text for callers that print it
 * themselves. report covers how the run ended; init_failure_text covers a program that ran while
 * its player returned a failure status. It joins the status's meaning with a hint drawn from the
 * machine's options, the dialog's answers or the module's own bytes. The texts about cards and
 * matching answers serve these hints and can also be asked for alone.
 */
#include "frontend/runner/explain.h"

#include <csignal>
#include <vector>

#include "frontend/runner/interrupt.h"
#include "frontend/verdict/module_check.h"
#include "frontend/verdict/words.h"
#include "player/status.h"
#include "tools/png_io.h"

namespace frontend {

namespace {

// The signal that ended a run, where it was not Ctrl+C's.
std::string signal_words(int signal) {
    switch (signal) {
        case SIGTERM: return " (SIGTERM)";
        case SIGHUP: return " (SIGHUP)";
        case SIGQUIT: return " (SIGQUIT)";
        default: return "";
    }
}

}  // namespace
namespace {

namespace fs = std::filesystem;

// The device the keys chose in the setup dialog.
std::string dialog_answer_text(const DialogAnswer& answer) {
    // An answer without a device counts as the UltraSound, and one without a port as 220h.
    switch (answer.device.value_or(DialogDevice::UltraSound)) {
        case DialogDevice::UltraSound: return "the UltraSound at " + hex_port(answer.port.value_or(0x220)) + "h";
        case DialogDevice::Sb44:
        case DialogDevice::Sb22: return "the Sound Blaster at " + hex_port(answer.port.value_or(0x220)) + "h";
        case DialogDevice::NoSound: break;
    }
    return "No sound";
}

// The UltraSound memory the loader compares the samples with: the card's, when the dialog
// was answered with the UltraSound (its default).
uint32_t card_bytes_for_dialog(const RunSettings& settings) {
    // Settings without a dialog, or a dialog without a device, also count as the UltraSound. Any
    // other choice gives 0; a card of 1024 KB gives 1,048,576.
    const bool ultrasound = !settings.dialog || !settings.dialog->device ||
                            *settings.dialog->device == DialogDevice::UltraSound;
    return ultrasound ? settings.machine.gus.dram_kb * 1024u : 0;
}

// The processor speed from which the player's count of port reads after a DSP reset is
// over before the card's answer (measured: 1999 finds the card, 2000 does not).
constexpr uint32_t SbResetFastestSpeed = 2000;

// Why ZOT_init may have given this status on this machine, beyond the status's meaning:
// what the machine has and, when the keys answered the dialog, what they chose (the
// player's own choice is not asked of it).
std::string init_status_hint(uint16_t status, const RunSettings& settings, const fs::path& module) {
    // The tests run from the particular cause to the general one and the first match returns, so
    // their order matters.
    const machine::MachineOptions& m = settings.machine;
    if (status == zot::StatusDeviceNotFound) {
        // Comes first because the sentences below name the cards and what was chosen among them.
        if (!m.gus.present && !m.sb.present)
            return "the machine has no sound card (--no-gus, --no-sb); the answer that matches: " +
                   matching_answers_text(m);
        const std::string gus = m.gus.present ? "the UltraSound at " + hex_port(m.gus.base_port) + "h" : "no UltraSound";
        std::string sb = m.sb.present ? "the Sound Blaster at " + hex_port(m.sb.base_port) + "h" : "no Sound Blaster";
        if (m.sb.present && m.sb.dsp_silent) sb += ", whose DSP does not answer";
        // Without dialog settings there is no known choice to quote, so the sentence only says
        // what a choice must satisfy.
        const std::string chosen = settings.dialog
                                       ? "the dialog was answered with " + dialog_answer_text(*settings.dialog)
                                       : "the dialog's device and port must be one of them";
        // A missing device means the UltraSound, so only an explicit Sound Blaster answer counts
        // here.
        const bool sb_chosen = settings.dialog && settings.dialog->device &&
                               (*settings.dialog->device == DialogDevice::Sb44 || *settings.dialog->device == DialogDevice::Sb22);
        // Speed can be the cause only when the chosen card is there and its DSP answers. At 1999
        // percent the general sentence below is used, at 2000 this one.
        if (sb_chosen && m.sb.present && !m.sb.dsp_silent && m.cpu_speed_percent >= SbResetFastestSpeed)
            return "the player waits for the Sound Blaster's answer to a reset by counting port reads, and at "
                   "--cpu-speed " + std::to_string(m.cpu_speed_percent) +
                   " they are over before the card answers (10 microseconds): below --cpu-speed " +
                   std::to_string(SbResetFastestSpeed) + " (100 is a 486-class machine) it finds the card";
        return "the machine has " + gus + " and " + sb + "; " + chosen + "; the answers that match: " +
               matching_answers_text(m);
    }
    if (status == zot::StatusVirtual8086) return "the machine runs a memory manager in virtual-8086 mode";
    // Must stand before the next test, which also takes StatusXmsLock. With refuse_a20 set and
    // refuse_lock not, the lock itself went through and the A20 line is what failed.
    if (status == zot::StatusXmsLock && m.xms.refuse_a20 && !m.xms.refuse_lock)
        return "the machine's XMS driver locked the block but could not open the A20 line (local enable, 05h)";
    if (status == zot::StatusNoXms || status == zot::StatusXmsAllocate || status == zot::StatusXmsLock)
        return "the machine's XMS driver or memory (--ram) does not allow it";
    // A file that cannot be opened has no bytes to check, so that status gets no hint and its own
    // meaning stands alone.
    if (status_refuses_the_file(status) && status != zot::StatusCannotOpen) {
        // The loader's own checks on the file say why (and where a short file ends).
        std::vector<uint8_t> bytes;
        std::string error;
        if (read_module_file(module.string(), bytes, error)) {
            const zot::xm::ModuleCheck check = player_check(bytes, card_bytes_for_dialog(settings));
            // The reason is given only when this check arrives at the status the player returned.
            // A different verdict would contradict the number already in the message, so then, as
            // when the file cannot be read, only the pointer to xm-info is left.
            if (zot::xm::status_of(check.verdict) == status)
                return refusal_text(check, bytes.size()) + "; " + XmInfoHint;
        }
        return XmInfoHint;
    }
    return "";
}

}  // namespace

std::string internal_error_text(const std::string& what) {
    return "kadmo: internal error: " + what + " (a fault of kadmo, not of the files or options given; please report it)";
}

int report(const Outcome& outcome, std::ostream& err) {
    // The exit code is the one already in the outcome; the cases only choose the words, and a
    // program that exited by itself gets none.
    switch (outcome.kind) {
        case Outcome::Kind::Exited: return outcome.exit_code;
        case Outcome::Kind::Fault: err << "kadmo: machine fault: " << outcome.message << "\n"; break;
        case Outcome::Kind::Stopped:
            // StopGrace is in clock ticks, so dividing by the clock rate gives seconds.
            err << "kadmo: the program had not ended " << StopGrace / machine::ClockRateHz
                << " s after Esc; the run was stopped\n";
            break;
        case Outcome::Kind::Interrupted:
            err << "kadmo: interrupted" << signal_words(interrupt_signal()) << "\n";
            break;
        case Outcome::Kind::OutputError: err << "kadmo: " << outcome.message << "\n"; break;
        case Outcome::Kind::InternalError: err << internal_error_text(outcome.message) << "\n"; break;
    }
    return outcome.exit_code;
}

std::string init_failure_text(uint16_t status, const RunSettings& settings, const fs::path& module,
                              const std::string& what) {
    // The empty text doubles as the sign that there is no failure: report_init_failure turns it
    // into false and prints nothing.
    if (status == zot::StatusOk || status == zot::StatusNotYetCalled) return "";
    std::string text = what + " (the player's status " + std::to_string(status) + "): ";
    const std::string hint = init_status_hint(status, settings, module);
    // The status's meaning once: the loader's reason says it when it begins with it.
    if (begins_with_status_text(status, hint)) return text + hint;
    text += zot_status_text(status);
    if (!hint.empty()) text += "; " + hint;
    return text;
}

bool status_refuses_the_file(uint16_t status) {
    // init_status_hint also relies on this list to decide whether to read the module again, so a
    // status added here gets that treatment too.
    return status == zot::StatusCannotOpen || status == zot::StatusNotXm || status == zot::StatusEmptySong ||
           status == zot::StatusTooManySamples || status == zot::StatusInstrumentHeaderTooLong ||
           status == zot::StatusOutsideLimits;
}

bool report_init_failure(uint16_t status, const RunSettings& settings, const fs::path& module,
                         const std::string& what, std::ostream& err) {
    const std::string text = init_failure_text(status, settings, module, what);
    if (text.empty()) return false;
    err << "kadmo: " << text << "\n";
    return true;
}

std::string machine_cards_text(const machine::MachineOptions& m) {
    std::string text;
    if (m.gus.present) text = "UltraSound " + hex_port(m.gus.base_port) + "h";
    if (m.sb.present)
        text += (text.empty() ? "" : " \u00b7 ") + std::string("Sound Blaster Pro ") + hex_port(m.sb.base_port) +
                "h IRQ " + std::to_string(m.sb.irq);
    return text.empty() ? "no sound card" : text;
}

std::string matching_answers_text(const machine::MachineOptions& m) {
    // The keys of one answer: "Right Enter, Enter, Enter" (a comma after each Enter).
    const auto keys = [](const DialogAnswer& answer) {
        std::string text;
        for (const KeyPress& press : dialog_keys(answer))
            text += press.key.name + (press.key.name == "Enter" ? ", " : " ");
        // Cuts the ", " left by the last key, which holds only while the keys end with Enter:
        // "Right Enter, Enter, " becomes "Right Enter, Enter".
        return text.substr(0, text.size() - 2);
    };
    // Ports from 200h to 290h in steps of 10h: 220h passes, 225h and 2A0h do not. A card at any
    // other port is left out of the answers.
    const auto offered = [](uint16_t port) { return port >= 0x200 && port <= 0x290 && (port & 0xF) == 0; };
    std::string text;
    if (m.gus.present && offered(m.gus.base_port)) {
        // The device stays unset, which stands for the UltraSound as in dialog_answer_text.
        DialogAnswer gus;
        gus.port = m.gus.base_port;
        text = "UltraSound, " + hex_port(m.gus.base_port) + "h (" + keys(gus) + ")";
    }
    // A card whose DSP is silent is not offered, since choosing it would not find it. The keys
    // shown are those of the SB 44 entry, though the text names both.
    if (m.sb.present && offered(m.sb.base_port) && !m.sb.dsp_silent) {
        DialogAnswer sb;
        sb.device = DialogDevice::Sb44;
        sb.port = m.sb.base_port;
        sb.irq = m.sb.irq;
        text += (text.empty() ? "" : "; ") + std::string("SB 44 mono or SB 22 srnd, ") + hex_port(m.sb.base_port) +
                "h, IRQ " + std::to_string(m.sb.irq) + " (" + keys(sb) + ")";
    }
    // Reached with an empty text not only when there is no card, but also when each card is silent
    // or at a port that is not offered.
    DialogAnswer none;
    none.device = DialogDevice::NoSound;
    return text.empty() ? "No sound (" + keys(none) + ")" : text;
}

}  // namespace frontend
