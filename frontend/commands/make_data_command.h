#pragma once

#include <ostream>
#include <string>

namespace frontend {

// The show folder's notes for a reader, written beside the show (CR LF, ASCII).
inline constexpr const char* ShowReadmeName = "README.TXT";

// kadmo make-data DIR: writes the default show into DIR (created when its parent folder
// exists), with its README.TXT: what the show is, the emulated PC's cards and the setup
// dialog's answers that find them, the keys. A DIR that already holds a show is refused unless `force`. The closing line
// tells how to run it, with `program` as the command. Returns the exit code.
int run_make_data(const std::string& folder, bool force, std::ostream& out, std::ostream& err,
                  const std::string& program = "kadmo");

}  // namespace frontend
