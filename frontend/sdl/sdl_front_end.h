// How the command line reaches the window front end (built when SDL2 is there): the
// window's options, whether a display is there, and the live view to run with.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "frontend/runner/runner.h"
#include "frontend/sdl/window_front_end.h"

namespace frontend::sdl {

// --scale N, --fullscreen, --font FILE, bound to `options` (set back to the defaults).
void add_window_options(CLI::App& app, WindowOptions& options);

// The window, or null (with the reason on `err`) when it cannot be opened; the run is
// then headless.
std::unique_ptr<LiveView> open_window(const WindowOptions& options, std::ostream& err);
inline std::unique_ptr<LiveView> open_window(std::ostream& err) { return open_window(WindowOptions{}, err); }

}  // namespace frontend::sdl
