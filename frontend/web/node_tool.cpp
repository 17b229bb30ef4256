// kadmo for node: the web build's core run from the command line (the file system is
// the host's). The site's build makes the default show with it, and the tests compare
// its output with the native program's:
//
//   kadmo-node make-data DIR
//   kadmo-node show DIR [--device D] [--keys K] [--seconds S] [--wav F] [--timeline F] [--screen F]
//   kadmo-node play FILE [the same options]
//   kadmo-node xm-info FILE
//
// The runs are headless: the options mean what they mean to `kadmo --headless`.
#include <iostream>
#include <string>
#include <vector>

#include "frontend/commands/make_data_command.h"
#include "frontend/commands/xm_info.h"
#include "frontend/runner/explain.h"
#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"

namespace {

int usage() {
    std::cerr << "usage: kadmo-node make-data DIR | show DIR [options] | play FILE [options] | xm-info FILE\n"
                 "options: --device D --keys K --seconds S --wav F --timeline F --screen F\n";
    return frontend::ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return usage();
    const std::string& command = args[0];
    const std::string& target = args[1];
    if (command == "make-data" && args.size() == 2) return frontend::run_make_data(target, false, std::cout, std::cerr, "kadmo-node");
    if (command == "xm-info" && args.size() == 2) return frontend::run_xm_info(target, std::cout, std::cerr);
    if (command != "show" && command != "play") return usage();

    frontend::RunArguments a;
    a.headless = true;
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usage();
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--device") a.device = value;
        else if (name == "--keys") a.keys = value;
        else if (name == "--seconds") a.seconds = value;
        else if (name == "--wav") a.wav = value;
        else if (name == "--timeline") a.timeline = value;
        else if (name == "--screen") a.screen = value;
        else return usage();
    }
    try {
        if (command == "play") {
            frontend::PlayRequest request;
            request.module = target;
            request.settings = frontend::make_run_settings(a, false);
            return frontend::run_play(request, std::cout, std::cerr);
        }
        frontend::ShowRequest request;
        request.dir = target;
        request.settings = frontend::make_run_settings(a, false);
        return frontend::run_show(request, std::cout, std::cerr);
    } catch (const frontend::KeyScriptError& e) {
        std::cerr << "kadmo: " << e.what() << "\n";
        return frontend::ExitUsage;
    } catch (const std::exception& e) {
        std::cerr << frontend::internal_error_text(e.what()) << "\n";
        return frontend::ExitInternalError;
    }
}
