#include "frontend/sdl/window_front_end.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

#include "frontend/sdl/scan_codes.h"
#include "machine/bios.h"
#include "machine/fault.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "tools/png_io.h"

namespace frontend::sdl {
namespace {

constexpr size_t MaxWaitingFrames = 64;
constexpr int MaxScaledSide = 8192;

WallNs wall_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool display_available() {
    if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return false;
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const bool usable = SDL_GetNumVideoDisplays() > 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return usable;
}

WindowFrontEnd::WindowFrontEnd(const WindowOptions& options, std::ostream& err)
    : err_(err), font_(TextFont::from_file(options.font_path.empty() ? DefaultFontPath : options.font_path)) {
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("cannot start the window system: ") + SDL_GetError());

    int scale = options.scale;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, 960, 720};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 960, 800};
        // Room for the window's frame and title bar.
        scale = std::clamp(std::min(usable.w / 320, (usable.h - 64) / 240), 1, 3);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fullscreen_ = options.fullscreen;
    window_ = SDL_CreateWindow("kadmo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale, flags);
    if (!window_) {
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot open the window: " + reason);
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();  // keys only: no input method in the way
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        const std::string reason = SDL_GetError();
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot draw in the window: " + reason);
    }
    scaled_failed_ = SDL_RenderTargetSupported(renderer_) != SDL_TRUE;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);

    if (options.terminal_keys) terminal_ = std::make_unique<TerminalKeys>();
    if (!options.sound) return;
    audio_ = std::make_unique<AudioOutput>(err_, "kadmo: no sound: ");
    if (!audio_->open()) audio_.reset();
}

WindowFrontEnd::~WindowFrontEnd() {
    report_screenshots(true);
    audio_.reset();
    if (scaled_) SDL_DestroyTexture(scaled_);
    for (SDL_Texture* t : composed_)
        if (t) SDL_DestroyTexture(t);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SoundCounters WindowFrontEnd::sound_counters() const { return audio_ ? audio_->counters() : SoundCounters{}; }

void WindowFrontEnd::attach(machine::Machine& machine, KeyFeeder&) {
    machine_ = &machine;
    pacer_.reset();
    if (audio_) audio_->renew();
    frames_.clear();
    // A program waiting for a key gets the script's keys first; when there are none,
    // someone at the window will type one.
    wait_for_typed_keys(machine, [this] { return machine_ != nullptr; });
}

void WindowFrontEnd::detach() {
    report_screenshots(true);
    if (machine_) machine_->keyboard().set_wait_for_key(nullptr);
    if (audio_) audio_->pause();
    machine_ = nullptr;
}

void WindowFrontEnd::display_refresh(const machine::VgaState& vga, machine::Ticks at) {
    const uint64_t refresh = refreshes_++;
    report_screenshots(false);
    if (closing_) {
        // Unpaced: the program gets its grace time at full speed.
        if (at >= close_at_ + StopGrace) throw machine::RunStopped{};
        return;
    }

    DisplayFrame frame;
    if (!spare_.empty()) {
        frame = std::move(spare_.front());
        spare_.pop_front();
    }
    frame.capture(vga, at, refresh);
    frames_.push_back(std::move(frame));
    while (frames_.size() > MaxWaitingFrames) {
        spare_.push_back(std::move(frames_.front()));
        frames_.pop_front();
    }

    wait_until(pacer_.due(at, wall_now()));
    if (closing_) return;

    const bool sounding = audio_ && audio_->running();
    if (sounding) audio_->stream()->refresh(at);
    // Show the newest frame whose time is being heard now.
    const machine::Ticks behind = sounding ? audio_->stream()->heard_behind(at) : 0;
    const machine::Ticks heard = at > behind ? at - behind : 0;
    while (frames_.size() > 1 && frames_[1].at <= heard) {
        spare_.push_back(std::move(frames_.front()));
        frames_.pop_front();
    }
    if (frames_.front().at <= heard) present(frames_.front());
    // The sound starts once the first picture is up: drawing it the first time sets the
    // renderer up, which can take longer than the sound's lead.
    if (audio_ && !audio_->running()) audio_->start(at);
}

void WindowFrontEnd::wait_until(WallNs due) {
    SDL_Event event;
    for (;;) {
        while (SDL_PollEvent(&event)) handle_event(event);
        if (terminal_ && terminal_->stop_typed()) request_close();
        if (closing_) return;
        const WallNs now = wall_now();
        if (now >= due) return;
        const WallNs left = due - now;
        if (left > 2'000'000) {
            if (SDL_WaitEventTimeout(&event, static_cast<int>(left / 1'000'000) - 1)) handle_event(event);
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        }
    }
}

void WindowFrontEnd::handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: request_close(); return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_close();
            else redraw_ = true;  // exposed, resized, shown again...
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            const SDL_Scancode key = event.key.keysym.scancode;
            if (key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12) {
                if (down && !event.key.repeat) {
                    if (key == SDL_SCANCODE_F11) toggle_fullscreen();
                    else screenshot_pending_ = true;
                }
                return;
            }
            // Print Screen and Pause send their sequences once.
            if (event.key.repeat && (key == SDL_SCANCODE_PRINTSCREEN || key == SDL_SCANCODE_PAUSE)) return;
            const std::vector<uint8_t> bytes = key_bytes(key, down);
            if (!bytes.empty() && machine_) machine_->keyboard().queue_scan_codes(bytes);
            return;
        }
        default: return;
    }
}

void WindowFrontEnd::request_close() {
    if (closing_) return;
    closing_ = true;
    if (window_) SDL_HideWindow(window_);
    if (audio_) audio_->pause();
    if (!machine_) return;
    close_at_ = machine_->now();
    machine_->keyboard().queue_scan_codes(machine::Keyboard::key_stroke(0x01));
}

void WindowFrontEnd::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    redraw_ = true;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

void WindowFrontEnd::present(const DisplayFrame& frame) {
    if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
    // The same picture as last time in an undisturbed window: nothing to draw.
    if (!redraw_ && !screenshot_pending_ && shown_.width != 0 && same_picture(frame, shown_frame_)) return;

    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    // A text screen whose cursor or blinking characters only change their phase: the
    // window's picture of that phase, kept from when it was last drawn, is shown again
    // (enlarging and smoothing are the costly part of drawing).
    const int phase = blink_phase(frame);
    if (composed_w_ != out_w || composed_h_ != out_h) {
        for (SDL_Texture*& t : composed_) {
            if (t) SDL_DestroyTexture(t);
            t = nullptr;
        }
        composed_valid_.fill(false);
        composed_w_ = out_w;
        composed_h_ = out_h;
    }
    const bool reuse = composed_[phase] && composed_valid_[phase] && same_content(frame, composed_key_);
    if (!reuse) {
        if (!draw_picture(frame, out_w, out_h, phase)) return;
    }
    redraw_ = false;
    shown_frame_ = frame;
    if (composed_[phase] && composed_valid_[phase]) {
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderSetViewport(renderer_, nullptr);
        SDL_RenderCopy(renderer_, composed_[phase], nullptr, nullptr);
    }
    if (screenshot_pending_) {
        screenshot_pending_ = false;
        save_screenshot(out_w, out_h);
    }
    SDL_RenderPresent(renderer_);
}

bool WindowFrontEnd::draw_picture(const DisplayFrame& frame, int out_w, int out_h, int phase) {
    render_frame(frame, font_, image_);
    if (image_.width == 0) return false;
    std::swap(image_, shown_);
    if (!texture_ || texture_w_ != shown_.width || texture_h_ != shown_.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, shown_.width,
                                     shown_.height);
        if (!texture_) return false;
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        texture_w_ = shown_.width;
        texture_h_ = shown_.height;
    }
    SDL_UpdateTexture(texture_, nullptr, shown_.rgb.data(), shown_.width * 3);

    const Rect place = picture_rect(out_w, out_h);
    const SDL_Rect dest{place.x, place.y, place.w, place.h};

    // Enlarge by whole factors first (sharp pixels), then smooth the last fraction: the
    // picture's 200 or 400 lines are shown as 240N.
    SDL_Texture* source = texture_;
    const int fx = std::max(1, (place.w + texture_w_ - 1) / texture_w_);
    const int fy = std::max(1, (place.h + texture_h_ - 1) / texture_h_);
    const int sw = std::min(texture_w_ * fx, MaxScaledSide), sh = std::min(texture_h_ * fy, MaxScaledSide);
    if (!scaled_failed_ && (fx > 1 || fy > 1)) {
        if (!scaled_ || scaled_w_ != sw || scaled_h_ != sh) {
            if (scaled_) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            scaled_w_ = sw;
            scaled_h_ = sh;
            if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
            else scaled_failed_ = true;
        }
        if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
            SDL_RenderSetViewport(renderer_, nullptr);
            SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = scaled_;
        }
    }
    // A text screen into the kept picture of this phase when the renderer can draw into
    // one; a picture (which does not blink) straight into the window.
    if (!same_content(frame, composed_key_)) composed_valid_.fill(false);
    composed_key_ = frame;
    SDL_Texture*& composed = composed_[phase];
    if (!composed && frame.mode != machine::Vga::Mode13h && !scaled_failed_ && out_w > 0 && out_h > 0) {
        composed = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, out_w, out_h);
        if (composed) SDL_SetTextureScaleMode(composed, SDL_ScaleModeNearest);
    }
    const bool into_composed =
        frame.mode != machine::Vga::Mode13h && composed && SDL_SetRenderTarget(renderer_, composed) == 0;
    // The whole target, whatever size it had when a viewport was last set.
    SDL_RenderSetViewport(renderer_, nullptr);
    if (source == texture_) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &dest);
    if (source == texture_) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    if (into_composed) {
        SDL_SetRenderTarget(renderer_, nullptr);
        composed_valid_[phase] = true;
    }
    return true;
}

void WindowFrontEnd::save_screenshot(int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 3);
    int w = width, h = height;
    if (width <= 0 || height <= 0 ||
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) != 0) {
        // The renderer cannot be read back: the picture as the VGA puts it out.
        rgb = shown_.rgb;
        w = shown_.width;
        h = shown_.height;
    }
    std::error_code ignored;
    std::string name;
    do {
        name = "kadmo-screenshot-" + std::to_string(next_screenshot_++) + ".png";
    } while (std::filesystem::exists(name, ignored));
    // Compressing and writing take longer than the sound's lead: done aside, so that the
    // machine keeps the sound going meanwhile.
    Screenshot shot;
    shot.name = name;
    shot.error = std::async(std::launch::async, [name, w, h, rgb = std::move(rgb)] {
        std::string error;
        if (!tools::write_png_rgb(name, w, h, rgb.data(), error) && error.empty()) error = "cannot write it";
        return error;
    });
    screenshots_.push_back(std::move(shot));
}

void WindowFrontEnd::report_screenshots(bool wait) {
    while (!screenshots_.empty()) {
        Screenshot& shot = screenshots_.front();
        if (!wait && shot.error.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        const std::string error = shot.error.get();
        if (error.empty()) err_ << "kadmo: screenshot " << shot.name << "\n";
        else err_ << "kadmo: cannot write the screenshot " << shot.name << ": " << error << "\n";
        screenshots_.pop_front();
    }
}

}  // namespace frontend::sdl
