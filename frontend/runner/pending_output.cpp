/*
 * Writes files and folders under a temporary name and gives them their own name once they are
 * complete, so that a half-written file does not take the place of an earlier one. prepare creates
 * the temporary and registers it, commit renames it into place, and discard, which the destructors
 * also call, removes it. prepared_ and done_ let these calls be repeated. Standard output and
 * targets such as devices are written directly, and for them commit and discard do nothing.
 */
#include "frontend/runner/pending_output.h"

#include "frontend/outputs/temporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>


namespace frontend {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::strerror(error); }

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

}  // namespace

// The process id keeps two processes apart and the counter two outputs of one process, also across
// threads: .kadmo-1234-0.tmp, then .kadmo-1234-1.tmp.
std::string temporary_name() {
    static std::atomic<unsigned> serial{0};
    return ".kadmo-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
}

// True for an existing device, pipe or the like, which a rename would replace with an ordinary
// file. stat follows links, so a link is judged by what it points to; a missing path gives false.
bool written_in_place(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

PendingOutput::PendingOutput(fs::path target, Mode mode) : target_(std::move(target)) {
    if (target_.empty()) return;
    if (mode == Mode::Stream && target_ == StandardOutputName) {
        kind_ = Kind::Stream;
    } else if (mode != Mode::Replace && written_in_place(target_)) {
        kind_ = Kind::InPlace;
    } else {
        kind_ = Kind::Temporary;
        // In the target's own folder, because rename cannot cross file systems.
        temporary_ = target_.parent_path() / temporary_name();
    }
}

PendingOutput::~PendingOutput() { discard(); }

bool PendingOutput::prepare(std::string& error) {
    if (kind_ != Kind::Temporary || prepared_) return true;
    // O_EXCL refuses a name already taken instead of writing over it. The file is only created
    // here; open() opens it again by its path.
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write " + target_.string() + " in " + folder_of(target_).string() + ": " + errno_text(errno);
        return false;
    }
    ::close(fd);
    prepared_ = true;
    registration_ = register_temporary(temporary_, false);
    return true;
}

fs::path PendingOutput::write_path() const {
    switch (kind_) {
        case Kind::None: return {};
        case Kind::Stream: return "/dev/stdout";
        case Kind::InPlace: return target_;
        case Kind::Temporary: return temporary_;
    }
    return {};
}

std::FILE* PendingOutput::open(std::string& error) {
    if (!active()) return nullptr;
    if (!prepare(error)) return nullptr;
    std::FILE* file = nullptr;
    if (kind_ == Kind::Stream) {
        // A duplicate, so that closing the returned file leaves the process's standard output
        // open.
        const int fd = ::dup(STDOUT_FILENO);
        file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (!file && fd >= 0) ::close(fd);
    } else {
        file = std::fopen(write_path().c_str(), "wb");
    }
    if (!file) error = "cannot write " + (kind_ == Kind::Stream ? "to the standard output" : target_.string()) + ": " +
                       errno_text(errno);
    return file;
}

bool PendingOutput::commit(std::string& error) {
    if (kind_ != Kind::Temporary || done_) return true;
    // An output that was never opened still gets its temporary here, and so ends up as an empty
    // file.
    if (!prepare(error)) return false;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = "cannot give " + target_.string() + " its name: " + errno_text(errno);
        discard();
        return false;
    }
    unregister_temporary(registration_);
    done_ = true;
    return true;
}

void PendingOutput::discard() {
    if (kind_ != Kind::Temporary || done_) return;
    if (prepared_) ::unlink(temporary_.c_str());
    unregister_temporary(registration_);
    done_ = true;
}

// When a temporary is used, a failure leaves the target as it was, since the destructor removes
// the temporary.
bool PendingOutput::write_whole(const fs::path& target, const void* bytes, size_t size, std::string& error) {
    PendingOutput output(target);
    return output.write(bytes, size, error) && output.commit(error);
}

bool PendingOutput::write(const void* bytes, size_t size, std::string& error) {
    const fs::path& target = target_;
    std::FILE* file = open(error);
    if (!file) return false;
    // Cleared so that a failure which sets no errno gives a message without a reason instead of a
    // stale one.
    errno = 0;
    const bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
    const int write_errno = errno;
    // Closed even after a failed write, whose errno is saved first because fclose may change it. A
    // failed close also fails the write.
    const bool closed = std::fclose(file) == 0;
    const int close_errno = errno;
    if (!written || !closed) {
        const int reason = !written ? write_errno : close_errno;
        error = "cannot write " + target.string() + (reason ? ": " + errno_text(reason) : std::string());
        return false;
    }
    return true;
}

PendingFolder::PendingFolder(fs::path target) : target_(std::move(target)) {
    if (target_.empty()) return;
    if (!target_.has_filename() && target_.has_relative_path()) target_ = target_.parent_path();  // "frames/"
    std::error_code ec;
    target_existed_ = fs::is_directory(target_, ec);
    // Beside a new target or inside an existing one, so that commit's renames stay within one file
    // system.
    temporary_ = (target_existed_ ? target_ : target_.parent_path()) / temporary_name();
}

PendingFolder::~PendingFolder() { discard(); }

bool PendingFolder::prepare(std::string& error) {
    if (!active() || prepared_) return true;
    if (::mkdir(temporary_.c_str(), 0777) != 0) {
        error = "cannot make the folder " + target_.string() + ": " + errno_text(errno);
        return false;
    }
    prepared_ = true;
    registration_ = register_temporary(temporary_, true);
    return true;
}

// A new folder appears in one rename. In an existing one the entries move one at a time, replacing
// files of the same name and leaving the others; entries moved before a failure stay there.
bool PendingFolder::commit(std::string& error) {
    if (!active() || done_) return true;
    if (!prepare(error)) return false;
    if (!target_existed_) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = "cannot give the folder " + target_.string() + " its name: " + errno_text(errno);
            discard();
            return false;
        }
    } else {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(temporary_, ec)) {
            const fs::path to = target_ / entry.path().filename();
            if (::rename(entry.path().c_str(), to.c_str()) != 0) {
                error = "cannot move " + entry.path().filename().string() + " into " + target_.string() + ": " +
                        errno_text(errno);
                discard();
                return false;
            }
        }
        ::rmdir(temporary_.c_str());
    }
    unregister_temporary(registration_);
    done_ = true;
    return true;
}

void PendingFolder::discard() {
    if (!active() || done_) return;
    if (prepared_) {
        std::error_code ec;
        fs::remove_all(temporary_, ec);
    }
    unregister_temporary(registration_);
    done_ = true;
}

}  // namespace frontend
