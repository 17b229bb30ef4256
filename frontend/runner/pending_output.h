// How kadmo writes every file it is asked for, one rule for all of them (the sound, the
// timeline, the screen, the video, the frames, the pictures and the show of the tools):
//
// - a regular file (or a name that does not exist yet, or a link, which is replaced and
//   never followed) is written beside its target under a short temporary name and
//   renamed into place when the run is kept, so that a run that fails leaves the earlier
//   file whole and nothing partial, and a target name may be as long as the file system
//   allows;
// - a target that exists and is not a regular file (a FIFO, a character device, a link
//   to the standard output) is written in place and never replaced or removed;
// - "-" is the standard output, where the output allows a stream (WAV, timeline);
// - a folder (the frames) is filled in a temporary folder, which becomes the target when
//   there was none, or whose files are moved into the target when the run is kept.
//
// Every temporary is listed while it lives, so that a second Ctrl+C (or any signal that
// ends the process) removes it before the process goes (frontend/outputs/temporaries.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace frontend {

// The name that means the standard output.
inline constexpr const char* StandardOutputName = "-";

// Whether `path` is written in place (it exists and is not a regular file or a folder).
bool written_in_place(const std::filesystem::path& path);

class PendingOutput {
public:
    enum class Kind {
        None,       // no target: nothing written
        Stream,     // "-": the standard output
        InPlace,    // an existing FIFO, device or the like
        Temporary,  // a file beside the target, renamed into place when kept
    };

    // How the target is taken.
    enum class Mode {
        File,     // the rule above
        Stream,   // the rule above, and "-" is the standard output
        Replace,  // always a new regular file in its place: a link, a FIFO or a device
                  // there is replaced, never written through (a folder of kadmo's own)
    };

    // An empty target: no file (inactive).
    explicit PendingOutput(std::filesystem::path target, Mode mode = Mode::File);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    Kind kind() const { return kind_; }
    bool active() const { return kind_ != Kind::None; }
    const std::filesystem::path& target() const { return target_; }

    // Makes the temporary file (empty) where there is one; false with the reason
    // ("... No space left on device"). Called by open(); a tool that writes by name
    // (ffmpeg) calls it before writing to write_path().
    bool prepare(std::string& error);
    // The name to write to: the temporary, or the target itself when written in place
    // ("/dev/stdout" for the standard output).
    std::filesystem::path write_path() const;
    // Opens the file for writing ("wb"); null with the reason. The caller closes it.
    std::FILE* open(std::string& error);

    // Gives the temporary file its name (nothing to do for the others); false with the
    // reason when it cannot (the temporary is then removed).
    bool commit(std::string& error);
    // Removes the temporary file; a file written in place stays as it is.
    void discard();

    // Writes `bytes` as the whole file without giving it its name yet (commit does).
    bool write(const void* bytes, size_t size, std::string& error);
    // Writes `bytes` as the whole file, in one go: write, then commit.
    static bool write_whole(const std::filesystem::path& target, const void* bytes, size_t size, std::string& error);

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    Kind kind_ = Kind::None;
    bool prepared_ = false;
    bool done_ = false;
    int registration_ = -1;
};

// A folder filled during a run (the frames): the files go into a temporary folder, beside
// the target when it does not exist yet (it then becomes the target), inside it when it
// does (its files are then moved into the target). Nothing of it stays when not kept.
class PendingFolder {
public:
    explicit PendingFolder(std::filesystem::path target);
    ~PendingFolder();
    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;

    bool active() const { return !target_.empty(); }
    const std::filesystem::path& target() const { return target_; }
    // Makes the temporary folder; false with the reason.
    bool prepare(std::string& error);
    // The folder to write the files into.
    const std::filesystem::path& write_path() const { return temporary_; }
    bool commit(std::string& error);
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool target_existed_ = false;
    bool prepared_ = false;
    bool done_ = false;
    int registration_ = -1;
};

// A short name for a temporary: ".kadmo-<process>-<serial>.tmp".
std::string temporary_name();

}  // namespace frontend
