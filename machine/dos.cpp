/*
 * Serves DOS console output and read-only file calls from one host folder. A path goes through
 * map_dos_path, which resolves it part by part against the real directory listing; open then puts
 * the host file in a free slot of files_ and hands out a handle derived from the slot number.
 * Read, seek and close turn the handle back into its slot through lookup. The position and size
 * kept in the slot govern reads and seeks, not the host file's own position.
 */
#include "machine/dos.h"

#include <algorithm>
#include <vector>

#include "machine/bios.h"
#include "machine/fault.h"
#include "machine/machine.h"

namespace machine {
namespace {

// Folds ASCII letters only, independent of the locale; other bytes stay as they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The longest path a DOS program can pass (with its terminator).
constexpr size_t MaxPathBytes = 128;
// A '$'-terminated text longer than a whole segment has lost its terminator.
constexpr size_t MaxPrintBytes = 65536;

}  // namespace

Dos::Dos(Machine& machine, std::string root) : machine_(machine), root_(std::move(root)) {}

// Closes whatever the program left open.
Dos::~Dos() {
    for (OpenFile& f : files_)
        if (f.file) std::fclose(f.file);
}

void Dos::print_string(const char* text) {
    for (size_t i = 0;; ++i) {
        // Tested before the byte is read, so at most 65,536 bytes are looked at; the text before
        // that point has already been printed.
        if (i == MaxPrintBytes) throw MachineFault("DOS print string: no '$' within 64 KB of the text");
        if (text[i] == '$') return;
        machine_.bios().teletype(static_cast<uint8_t>(text[i]));
    }
}

void Dos::print_char(uint8_t character) { machine_.bios().teletype(character); }

std::optional<std::filesystem::path> map_dos_path(const std::filesystem::path& root, const char* dos_path) {
    std::string path;
    for (size_t i = 0; dos_path[i] != '\0'; ++i) {
        // The terminator counts towards the limit: 127 characters pass, 128 are refused.
        if (i + 1 >= MaxPathBytes) return std::nullopt;
        path.push_back(dos_path[i]);
    }
    if (path.empty()) return std::nullopt;
    // Only relative DOS paths below the current directory: no drive letter, no root,
    // no host separator, no way up.
    if (path.find(':') != std::string::npos || path.find('/') != std::string::npos || path[0] == '\\')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // With <= a trailing separator yields one last empty part, which is dropped, while an empty
    // part in the middle refuses the path. "GFX\A.DAT" splits at 3 into "GFX" and "A.DAT".
    while (start <= path.size()) {
        const size_t end = std::min(path.find('\\', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        else if (part.empty() && end != path.size()) return std::nullopt;  // "a\\\\b"
        start = end + 1;
    }
    // A path such as "." names no file.
    if (parts.empty()) return std::nullopt;
    std::filesystem::path host = root;
    std::error_code error;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string wanted = lower(parts[i]);
        // The exact spelling first, then the first case-insensitive match by name order,
        // so the mapping does not depend on the order the host lists a folder in.
        std::optional<std::filesystem::path> found;
        std::vector<std::filesystem::path> candidates;
        for (std::filesystem::directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // An exact match ends the search at once, whatever candidates were collected before
            // it.
            if (name == parts[i]) {
                found = it->path();
                break;
            }
            if (lower(name) == wanted) candidates.push_back(it->path());
        }
        if (error) return std::nullopt;
        // With "Data" and "data" in the folder, "DATA" maps to "Data", since capitals sort first.
        if (!found && !candidates.empty()) found = *std::min_element(candidates.begin(), candidates.end());
        if (!found) return std::nullopt;
        host = *found;
        const bool last = i + 1 == parts.size();
        // Each part but the last must be a directory and the last a regular file, so a successful
        // result names an existing file.
        if (last ? !std::filesystem::is_regular_file(host, error) : !std::filesystem::is_directory(host, error))
            return std::nullopt;
    }
    return host;
}

bool Dos::open(const char* path, uint8_t access_mode, uint16_t& handle_or_error) {
    // Only the low three bits are judged; the higher bits are ignored. Modes 1 and 2 ask for
    // writing and are denied, 3 to 7 are invalid codes.
    if ((access_mode & 0x07) != 0) {  // only read access is offered
        handle_or_error = (access_mode & 0x07) <= 2 ? ErrorAccessDenied : ErrorInvalidAccessCode;
        return false;
    }
    const auto host = map_path(path);
    if (!host) {
        handle_or_error = ErrorFileNotFound;
        return false;
    }
    // The first free slot is taken, so a closed handle's number is soon reused. The path was
    // resolved first: a missing file reports ErrorFileNotFound even when the table is full.
    auto slot = std::find_if(files_.begin(), files_.end(), [](const OpenFile& f) { return f.file == nullptr; });
    if (slot == files_.end()) {
        handle_or_error = ErrorTooManyOpenFiles;
        return false;
    }
    std::error_code error;
    // The size is taken once, here, and capped to 32 bits; later reads and seeks rely on it.
    const auto size = std::filesystem::file_size(*host, error);
    std::FILE* file = error ? nullptr : std::fopen(host->c_str(), "rb");
    if (!file) {
        handle_or_error = ErrorAccessDenied;
        return false;
    }
    *slot = OpenFile{file, 0, static_cast<uint32_t>(std::min<uintmax_t>(size, 0xFFFFFFFFu))};
    // Slot 0 becomes handle 5 and slot 15 handle 20.
    handle_or_error = static_cast<uint16_t>(FirstHandle + (slot - files_.begin()));
    return true;
}

Dos::OpenFile* Dos::lookup(uint16_t handle) {
    // The range check must come first: a handle below FirstHandle would give a negative index.
    if (handle < FirstHandle || handle >= FirstHandle + MaxOpenFiles) return nullptr;
    OpenFile& f = files_[handle - FirstHandle];
    return f.file ? &f : nullptr;
}

uint16_t Dos::read(uint16_t handle, void* buffer, uint16_t count) {
    OpenFile* f = lookup(handle);
    // This check also keeps the subtraction below from wrapping, as a seek may have left the
    // position past the end.
    if (!f || f->position >= f->size) return 0;
    // With size 100 and position 90, a request for 50 bytes is cut to 10.
    const uint32_t wanted = std::min<uint32_t>(count, f->size - f->position);
    if (std::fseek(f->file, static_cast<long>(f->position), SEEK_SET) != 0) return 0;
    const size_t got = std::fread(buffer, 1, wanted, f->file);
    // Advances by what was really read, so a short read leaves the position right after the last
    // byte delivered.
    f->position += static_cast<uint32_t>(got);
    return static_cast<uint16_t>(got);
}

std::optional<uint32_t> Dos::seek(uint16_t handle, uint8_t method, int32_t offset) {
    OpenFile* f = lookup(handle);
    if (!f || method > 2) return std::nullopt;
    // 64-bit arithmetic keeps the sum from wrapping: method 2 with size 100 and offset -10 gives
    // 90, while method 0 with offset -1 is refused and leaves the position alone.
    const int64_t from = method == 0 ? 0 : method == 1 ? f->position : f->size;
    const int64_t target = from + offset;
    if (target < 0 || target > 0xFFFFFFFFll) return std::nullopt;
    // Past the end is allowed, as in DOS: reads there return nothing.
    f->position = static_cast<uint32_t>(target);
    return f->position;
}

bool Dos::close(uint16_t handle) {
    OpenFile* f = lookup(handle);
    if (!f) return false;
    // The slot is emptied after this, which frees it for open and makes a second close of the
    // handle return false.
    std::fclose(f->file);
    *f = OpenFile{};
    return true;
}

int Dos::open_files() const {
    return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const OpenFile& f) { return f.file; }));
}

}  // namespace machine
