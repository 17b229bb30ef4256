// The web page's entries into the core (called from kadmo-page.js through ccall). The
// page is a front end like the window: it runs the show or the `play` host through the
// runner and draws the display into its canvas. Everything it is given lives in the
// page's memory file system; nothing leaves the browser. This half renders runs in
// virtual time and answers questions about files; page_live.cpp runs them live.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/live/player_keys.h"
#include "frontend/runner/explain.h"
#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "frontend/screen/screen_image.h"
#include "frontend/screen/text_font.h"
#include "frontend/verdict/module_check.h"
#include "frontend/web/page.h"
#include "machine/machine.h"
#include "tools/png_io.h"

// The page's side (kadmo-page.js sets Module.page before the first run).
// The picture is `width` x `height`; only the area x, y, w, h of it is new.
EM_JS(void, page_draw, (const uint8_t* rgb, int width, int height, int x, int y, int w, int h), {
    Module.page.draw(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height, x, y, w, h);
});

namespace frontend::web {
namespace {

constexpr const char* FontPath = "/font.psf";

std::string last_message;

const screen::TextFont& page_font() {
    static const screen::TextFont font = [] {
        std::vector<uint8_t> bytes;
        std::string error;
        tools::read_file_bytes(FontPath, bytes, error);  // a missing font is told by the font's own check
        return screen::TextFont::from_bytes(bytes);
    }();
    return font;
}

}  // namespace

void draw(const screen::DisplayFrame& frame, screen::RgbImage& image) {
    screen::render_frame(frame, page_font(), image);
    if (image.width > 0) page_draw(image.rgb.data(), image.width, image.height, 0, 0, image.width, image.height);
}

bool draw_changes(const screen::DisplayFrame* shown, const screen::DisplayFrame& next, screen::RgbImage& image) {
    if (!shown) {
        draw(next, image);
        return true;
    }
    const screen::TextFont& font = page_font();
    const screen::Rect area = screen::changed_area(*shown, next, font.width(), font.height());
    if (area.empty()) return false;
    const int width = image.width, height = image.height;
    screen::render_frame_area(next, font, area, image);
    if (image.width == 0) return true;
    // Another size (a mode set): the canvas takes the whole picture.
    if (image.width != width || image.height != height)
        page_draw(image.rgb.data(), image.width, image.height, 0, 0, image.width, image.height);
    else
        page_draw(image.rgb.data(), image.width, image.height, area.x, area.y, area.w, area.h);
    return true;
}

// A rendered run: draws the picture in force at one virtual time (the last refresh at or
// before it) once the run is over.
class FrameAt : public LiveView, public machine::VideoSink {
public:
    explicit FrameAt(machine::Ticks at) : at_(at) {}
    void attach(machine::Machine&, KeyFeeder&) override {}
    machine::VideoSink* video_sink() override { return this; }
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        if (at <= at_) frame_.capture(vga, at, refreshes_);
        ++refreshes_;
    }
    void show() {
        screen::RgbImage image;
        draw(frame_, image);
    }

private:
    machine::Ticks at_;
    uint64_t refreshes_ = 0;
    screen::DisplayFrame frame_;
};

RunArguments arguments(const char* device, const char* keys, const char* seconds) {
    RunArguments a;
    if (device && *device) a.device = device;
    if (keys) a.keys = keys;
    if (seconds && *seconds) a.seconds = seconds;
    return a;
}

// Runs the show from `dir` or plays the module `module` (one of them empty) and keeps
// what was said on the error stream for kadmo_message.
int run(const std::string& dir, const std::string& module, const RunSettings& settings, LiveView* view) {
    std::ostringstream out, err;
    int code;
    if (!module.empty()) {
        PlayRequest request;
        request.module = module;
        request.settings = settings;
        code = run_play(request, out, err, view);
    } else {
        ShowRequest request;
        request.dir = dir;
        request.settings = settings;
        code = run_show(request, out, err, view);
    }
    keep_message(err.str());
    return code;
}

void keep_message(const std::string& said) { last_message = without_command_hints(said); }

std::string without_command_hints(std::string text) {
    // The page has no `kadmo xm-info` to send the reader to.
    for (const std::string& hint : {std::string("; ") + XmInfoHint, std::string(XmInfoHint)})
        for (size_t at; (at = text.find(hint)) != std::string::npos;) text.erase(at, hint.size());
    return text;
}

int guarded(const std::function<int()>& work) {
    try {
        return work();
    } catch (const KeyScriptError& e) {
        last_message = std::string("kadmo: ") + e.what() + "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        last_message = internal_error_text(e.what()) + "\n";
        return ExitInternalError;
    }
}

}  // namespace frontend::web

using namespace frontend;

extern "C" {

// Renders a run headless, as `kadmo DIR --headless --device D --keys K --seconds S --wav F`
// does; `frame_s` (virtual seconds, empty for none): draws the picture in force then.
EMSCRIPTEN_KEEPALIVE int kadmo_render(const char* dir, const char* module, const char* device, const char* keys,
                                      const char* seconds, const char* wav, const char* frame_s) {
    return web::guarded([&] {
        RunSettings settings = make_run_settings(web::arguments(device, keys, seconds), false);
        settings.wav_path = wav;
        std::unique_ptr<web::FrameAt> frame;
        if (frame_s && *frame_s) frame = std::make_unique<web::FrameAt>(parse_virtual_time(frame_s));
        const int code = web::run(dir, module, settings, frame.get());
        if (frame) frame->show();
        return code;
    });
}

// What the last run said on its error stream (empty when nothing).
EMSCRIPTEN_KEEPALIVE const char* kadmo_message() { return web::last_message.c_str(); }

// The verdict of `kadmo xm-info` on a module: its "Loads: ..." line, or why the file
// cannot be read.
EMSCRIPTEN_KEEPALIVE const char* kadmo_module_verdict(const char* path) {
    static std::string verdict;
    std::vector<uint8_t> bytes;
    std::string error;
    verdict = tools::read_file_bytes(path, bytes, error) ? "Loads: " + module_verdict(bytes, VerdictUltrasoundKb)
                                                         : error + "\n";
    return verdict.c_str();
}

// What the command line would refuse in the page's parameters, in its words ("kadmo:
// unknown device ..."); empty when they are good.
EMSCRIPTEN_KEEPALIVE const char* kadmo_check_parameters(const char* device, const char* keys, const char* seconds) {
    static std::string refused;
    refused.clear();
    try {
        make_run_settings(web::arguments(device, keys, seconds), false);
    } catch (const KeyScriptError& e) {
        refused = std::string("kadmo: ") + e.what();
    }
    return refused.c_str();
}

// The emulated PC's sound cards and the setup dialog's answers that find them, for the
// line beside the canvas.
EMSCRIPTEN_KEEPALIVE const char* kadmo_machine_cards() {
    static std::string text;
    const machine::MachineOptions pc;
    text = "The PC: " + machine_cards_text(pc) + ". In the setup dialog: " + matching_answers_text(pc) + ".";
    return text.c_str();
}

// The player's keys while a module plays, from the table the terminal and the window use.
EMSCRIPTEN_KEEPALIVE const char* kadmo_player_keys() {
    static const std::string text = player_keys_help("on this page, as in the terminal and the window");
    return text.c_str();
}

// The show's files that are missing from `dir`, in words (empty: none).
EMSCRIPTEN_KEEPALIVE const char* kadmo_missing_show_files(const char* dir) {
    static std::string missing;
    missing = missing_show_files(dir);
    return missing.c_str();
}
}
