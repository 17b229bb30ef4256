// `kadmo play FILE... --wav-dir DIR`: one sound file per module into a folder, rendered
// by several kadmo processes at once.
//
// Each module is a run of its own: this program started again (the executable itself,
// through /proc/self/exe) as `kadmo play MODULE --headless --wav OUT` with the options the
// batch was given, so each file is byte for byte the one a single render writes. The
// output's name is the module's file name with the format's extension added
// (song.xm.wav, song.xm.flac), as openmpt123's --render names them; two modules that
// would give the same name are refused before anything runs.
//
// The runs write into a temporary folder inside DIR, and a file is moved to its name only
// when its run played to its end: a refused module, a failed run, or one stopped by
// Ctrl+C, SIGTERM or SIGHUP (the runs are stopped, the folder removed; a second signal
// removes it too, frontend/outputs/temporaries.h) leaves nothing. On a
// terminal a progress bar shows the files done of the total, the time gone and the time
// left; otherwise a line per file. The list's summary follows.
#pragma once

#include <ostream>
#include <string>

#include "frontend/commands/play_command.h"

namespace frontend {

struct BatchRender {
    std::string dir;                            // --wav-dir
    unsigned jobs = 0;                          // --jobs; 0: the number of processors
    std::string executable = "/proc/self/exe";  // the kadmo that renders each module
    bool progress_bar = false;                  // a terminal: the bar in place of a line per file
};

// Whether the command asks for a batch render.
inline bool batch_requested(const BatchRender& batch) { return !batch.dir.empty(); }

// The output file of each module, in the folder (song.xm -> DIR/song.xm.flac).
std::vector<std::string> batch_output_names(const std::vector<std::string>& modules, const std::string& dir,
                                            SoundFormat format);

// Renders each module of `command` into batch.dir. Returns 0 when every module was
// rendered, else the first failing module's exit code in the list's order (2 before any
// run for a usage problem: a name clash, an option that names a single file); 128 plus
// the signal's number when stopped by one (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP).
int run_batch_render(const PlayCommand& command, const BatchRender& batch, std::ostream& err);

}  // namespace frontend
