// What `kadmo play` says after several files: how many played and how long, and each file
// that did not, with why. The list played in turn and the batch render (--wav-dir) say it
// alike.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace frontend {

// What became of one file of a list.
struct FileOutcome {
    std::string module;
    int code = 0;
    std::string reason;  // what kadmo said of it last, when it did not play
    machine::Ticks ran = 0;
};

// How one file of a list ended: played; refused, by the player or kadmo's checks, for
// what is in the file (not an XM file, an empty song, an instrument of several samples, an
// instrument header too long, outside the limits) or because it cannot be read; or failed
// for anything else (no sound card where the dialog's answer points, a machine fault, an
// output that cannot be written, an internal error, a stop). Told by the exit code and
// the reason kadmo gave.
enum class FileEnding { Played, Refused, Failed };
FileEnding file_ending(const FileOutcome& outcome);
// "refused" or "failed", as the summary names a file that did not play.
const char* ending_word(const FileOutcome& outcome);

// The last "kadmo: ..." line of what a run said on its error stream, without the prefix
// (and, for a module the player refuses, without the words the summary says itself).
std::string last_message(const std::string& said);

// Virtual time as m:ss.d.
std::string minutes_text(machine::Ticks ticks);

// The list's summary: how many played, were refused and failed, and how long, then each
// file that did not play and why (a module refused, with the loader's reason; a run that
// failed; the files not reached when the list was ended: those after the last outcome).
// "refused" is counted even when 0 unless some failed; a count of 0 is otherwise left out.
void print_summary(const std::vector<std::string>& modules, const std::vector<FileOutcome>& outcomes,
                   std::ostream& err);

}  // namespace frontend
