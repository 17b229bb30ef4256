/*
 * Writes the default show into a folder, naming and counting each file as the callback reports it;
 * a failure gives the error text and exit code 1 instead of the count.
 */
#include "frontend/make_data_command.h"

#include "tools/show_data.h"

namespace frontend {

int run_make_data(const std::string& folder, std::ostream& out, std::ostream& err) {
    std::string error;
    int files = 0;
    const bool ok = tools::write_show_data(folder, [&](const std::string& path) {
        ++files;
        out << "wrote " << path << "\n";
    }, error);
    if (!ok) {
        err << "kadmo make-data: " << error << "\n";
        return 1;
    }
    out << files << " files: the default show is ready; run it with: kadmo " << folder << "\n";
    return 0;
}

}  // namespace frontend
