/*
 * Connects the command line to the window: it registers the window's options and opens the window
 * they describe. A failure to open becomes a message and a null pointer, so callers must test the
 * result before use.
 */
#include "frontend/sdl/sdl_front_end.h"

#include <stdexcept>

#include "frontend/commands/run_checks.h"

namespace frontend::sdl {

void add_window_options(CLI::App& app, WindowOptions& options) {
    options = WindowOptions{};
    app.add_option("--scale", options.scale,
                   "Window size: 320N x 240N pixels, the 4:3 picture enlarged N times, 1 to 16 (default: what "
                   "fits, up to 3)")
        ->type_name("N")
        ->check([](const std::string& text) { return whole_number_problem(text, 1, 16); });
    app.add_flag("--fullscreen", options.fullscreen, "Start in full screen, F11 switches (default: a window)");
    app.add_option("--font", options.font_path,
                   std::string("The text screen's font, a PSF file in code page 437 order or with a Unicode "
                               "table (default ") +
                       screen::DefaultFontPath + ")")
        ->type_name("FILE");
}

std::unique_ptr<LiveView> open_window(const WindowOptions& options, std::ostream& err) {
    try {
        // A constructor that throws has already undone its own SDL start, so the handler has
        // nothing to release.
        return std::make_unique<WindowFrontEnd>(options, err);
    } catch (const std::exception& e) {
        err << "kadmo: no window: " << e.what() << "; running headless\n";
        return nullptr;
    }
}

}  // namespace frontend::sdl
