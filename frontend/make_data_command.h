#pragma once

#include <ostream>
#include <string>

namespace frontend {

// kadmo make-data DIR: writes the default show into DIR. Returns the exit code.
int run_make_data(const std::string& folder, std::ostream& out, std::ostream& err);

}  // namespace frontend
