// What the page's two halves share (page.cpp: rendering, the module's verdict, the show's
// files; page_live.cpp: live runs).
#pragma once

#include <functional>
#include <string>

#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "frontend/screen/screen_image.h"

namespace frontend::web {

// Draws a frame into the page's canvas (with the window's text font).
void draw(const screen::DisplayFrame& frame, screen::RgbImage& image);
// Draws into the canvas what shows differently in `next` than in `shown`, the frame last
// drawn into `image` (nullptr: none yet, all of `next` is drawn). False when nothing did.
bool draw_changes(const screen::DisplayFrame* shown, const screen::DisplayFrame& next, screen::RgbImage& image);
// The page's parameters as the command line's options (empty: not given).
RunArguments arguments(const char* device, const char* keys, const char* seconds);
// Runs the show from `dir` or plays `module` (one of them empty); what the run said on
// its error stream is kept for kadmo_message.
int run(const std::string& dir, const std::string& module, const RunSettings& settings, LiveView* view);
// Keeps what a run said on its error stream for kadmo_message.
void keep_message(const std::string& said);
// A run's words without the pointers to commands the page does not have.
std::string without_command_hints(std::string text);
// Runs `work`; an exception becomes exit code 2 with its message kept.
int guarded(const std::function<int()>& work);

}  // namespace frontend::web
