/*
 * Sorts the files of a finished list into played, refused and failed, and writes the closing
 * report. last_message cuts a run's captured error text down to one reason, and file_ending later
 * reads that reason together with the exit code. The wording of the messages therefore decides the
 * class: rewording one of them elsewhere can turn a refusal into a failure here. print_summary
 * calls file_ending for its counts and again, through ending_word, for its lines.
 */
#include "frontend/commands/play_summary.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>

#include "frontend/runner/explain.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/runner.h"

namespace frontend {

namespace {

// The status in a refusal's reason as last_message gives it: "the player's status 9: ...".
std::optional<uint16_t> status_in(const std::string& reason) {
    const std::string key = "the player's status ";
    if (reason.rfind(key, 0) != 0) return std::nullopt;
    size_t at = key.size();
    unsigned status = 0;
    // The bound stops the loop once the value leaves 16 bits, so the unsigned sum cannot overflow:
    // "70000" stops at 70000 and is rejected below, as is a reason with no digit here.
    for (; at < reason.size() && std::isdigit(static_cast<unsigned char>(reason[at])) && status < 0x10000; ++at)
        status = status * 10 + static_cast<unsigned>(reason[at] - '0');
    if (at == key.size() || status >= 0x10000) return std::nullopt;
    return static_cast<uint16_t>(status);
}

}  // namespace

FileEnding file_ending(const FileOutcome& o) {
    if (o.code == 0) return FileEnding::Played;
    // A start failure counts as a refusal only when its reason holds a status that blames the
    // file; without a readable status it falls through to Failed.
    if (o.code == ExitCannotStart) {
        const std::optional<uint16_t> status = status_in(o.reason);
        if (status && status_refuses_the_file(*status)) return FileEnding::Refused;
    }
    if (o.code == ExitUsage && is_input_file_problem(o.reason, "the module file")) return FileEnding::Refused;
    return FileEnding::Failed;
}

const char* ending_word(const FileOutcome& outcome) {
    return file_ending(outcome) == FileEnding::Refused ? "refused" : "failed";
}

std::string last_message(const std::string& said) {
    const std::string prefix = "kadmo: ", refused = "the module cannot be played (";
    std::string last;
    std::istringstream lines(said);
    // Later lines overwrite earlier ones and notes are skipped; with no matching line the result
    // is empty.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0 && line.rfind("kadmo: note: ", 0) != 0) last = line.substr(prefix.size());
    if (last.rfind(refused, 0) == 0) {
        // "the player's status 12): why" as "the player's status 12: why".
        last = last.substr(refused.size());
        if (const size_t close = last.find("): "); close != std::string::npos) last.erase(close, 1);
    }
    return last;
}

std::string minutes_text(machine::Ticks ticks) {
    // Rounds to the nearest tenth before splitting, so the carry reaches the minutes: 59.96 s
    // becomes 600 tenths and prints 1:00.0, not 0:60.0.
    const uint64_t tenths = (ticks + machine::ClockRateHz / 20) / (machine::ClockRateHz / 10);
    const uint64_t seconds = tenths / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(tenths % 10));
    return text;
}

void print_summary(const std::vector<std::string>& modules, const std::vector<FileOutcome>& outcomes,
                   std::ostream& err) {
    size_t played = 0, refused = 0, failed = 0;
    machine::Ticks time = 0;
    for (const FileOutcome& o : outcomes) {
        const FileEnding ending = file_ending(o);
        played += ending == FileEnding::Played;
        refused += ending == FileEnding::Refused;
        failed += ending == FileEnding::Failed;
        if (ending == FileEnding::Played) time += o.ran;
    }
    // Outcomes must match the front of the module list, in order and never longer, or this
    // unsigned difference wraps.
    const size_t not_reached = modules.size() - outcomes.size();
    err << "kadmo: " << played << " of " << modules.size() << " files played";
    if (refused || !failed) err << ", " << refused << " refused";
    if (failed) err << ", " << failed << " failed";
    if (not_reached) err << ", " << not_reached << " not reached";
    err << "; " << minutes_text(time) << " in all\n";
    for (const FileOutcome& o : outcomes)
        if (o.code != 0) err << "kadmo:   " << ending_word(o) << " " << o.module << ": " << o.reason << "\n";
    for (size_t i = outcomes.size(); i < modules.size(); ++i)
        err << "kadmo:   not reached " << modules[i] << " (the list was ended)\n";
}

}  // namespace frontend
