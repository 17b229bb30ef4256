#include "frontend/commands/play_summary.h"

#include <cstdio>
#include <sstream>

#include "frontend/runner/runner.h"

namespace frontend {

std::string last_message(const std::string& said) {
    const std::string prefix = "kadmo: ", refused = "the module cannot be played (";
    std::string last;
    std::istringstream lines(said);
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
    const uint64_t tenths = (ticks + machine::ClockRateHz / 20) / (machine::ClockRateHz / 10);
    const uint64_t seconds = tenths / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(tenths % 10));
    return text;
}

void print_summary(const std::vector<std::string>& modules, const std::vector<FileOutcome>& outcomes,
                   std::ostream& err) {
    size_t played = 0, refused = 0;
    machine::Ticks time = 0;
    for (const FileOutcome& o : outcomes) {
        played += o.code == 0;
        refused += o.code == ExitCannotStart;
        if (o.code == 0) time += o.ran;
    }
    const size_t failed = outcomes.size() - played - refused;
    const size_t not_reached = modules.size() - outcomes.size();
    err << "kadmo: " << played << " of " << modules.size() << " files played, " << refused << " refused";
    if (failed) err << ", " << failed << " failed";
    if (not_reached) err << ", " << not_reached << " not reached";
    err << "; " << minutes_text(time) << " in all\n";
    for (const FileOutcome& o : outcomes)
        if (o.code != 0)
            err << "kadmo:   " << (o.code == ExitCannotStart ? "refused " : "failed ") << o.module << ": " << o.reason
                << "\n";
    for (size_t i = outcomes.size(); i < modules.size(); ++i)
        err << "kadmo:   not reached " << modules[i] << " (the list was ended)\n";
}

}  // namespace frontend
