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

// The last "kadmo: ..." line of what a run said on its error stream, without the prefix
// (and, for a module the player refuses, without the words the summary says itself).
std::string last_message(const std::string& said);

// Virtual time as m:ss.d.
std::string minutes_text(machine::Ticks ticks);

// The list's summary: how many played and how long, then each file that did not play
// and why (a module the player refuses, with the loader's reason; a run that failed;
// the files not reached when the list was ended: those after the last outcome).
void print_summary(const std::vector<std::string>& modules, const std::vector<FileOutcome>& outcomes,
                   std::ostream& err);

}  // namespace frontend
