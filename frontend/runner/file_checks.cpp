/*
 * Looks at the paths of a run's inputs and outputs before they are used, and answers with a
 * sentence for the user or with an empty string when it finds no obstacle. The input checks go
 * from existence and type to the right to read; the output checks go through the name, the folder
 * and the right to write, and create nothing. output_clash compares the paths with one another, so
 * that no output replaces an input or another output. An answer holds only for the moment of the
 * check: opening the file later can still fail.
 */
#include "frontend/runner/file_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "frontend/runner/pending_output.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return path.string(); }

// What input_file_problem says after the file's name.
constexpr const char* CannotBeRead = " cannot be read: ";  // then the system's reason
constexpr const char* DoesNotExist = " does not exist";
constexpr const char* IsAFolder = " is a folder, not a file";
constexpr const char* NotRegular = " is not a regular file";
constexpr const char* IsEmpty = " is empty";

bool ends_with(const std::string& text, const std::string& end) {
    // The length is compared first, because the subtraction would wrap around for a text shorter
    // than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folder a file goes into, as the user would name it.
fs::path folder_of(const fs::path& path) {
    // A bare name such as "song.wav" has an empty parent, which the system calls would not take
    // for the current folder.
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// A path that cannot be looked at (a folder on the way that may not be searched) is not
// missing: say why it cannot be reached.
std::string missing_or_unreachable(const fs::path& path, const std::string& what, const std::error_code& error) {
    // not_a_directory counts as missing too: in "a.txt/b" with a.txt a file, there can be no b.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return what + " " + quoted(path) + CannotBeRead + error.message();
    return what + " " + quoted(path) + DoesNotExist;
}

// The folder an output goes into is not there, or cannot be looked at (a name too long
// for the system, a folder on the way that may not be searched).
std::string folder_missing(const fs::path& folder, const std::error_code& error) {
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return "the folder " + quoted(folder) + " cannot be reached: " + error.message();
    return "the folder " + quoted(folder) + " does not exist";
}

// A file name longer than its file system allows, or a path longer than the system's.
std::string name_problem(const fs::path& path, const std::string& what) {
    const std::string name = path.filename().string();
    // The folder is asked because the file need not exist yet. pathconf gives -1 when the folder
    // is missing or sets no limit, and 255 is used then. Names are measured in bytes, so an
    // accented letter in UTF-8 counts more than once.
    const long name_max = ::pathconf(folder_of(path).c_str(), _PC_NAME_MAX);
    const long limit = name_max > 0 ? name_max : 255;
    if (static_cast<long>(name.size()) > limit)
        return what + " " + quoted(path) + " cannot be written: its name is " + std::to_string(name.size()) +
               " bytes, and the file system takes at most " + std::to_string(limit) + " (" + std::strerror(ENAMETOOLONG) +
               ")";
    // PATH_MAX includes the terminating null, so a path of exactly that length is already too
    // long, and the message gives one less. Only the first 60 bytes are quoted to keep it
    // readable.
    if (path.string().size() >= PATH_MAX)
        return what + " " + quoted(path).substr(0, 60) + "... cannot be written: the path is " +
               std::to_string(path.string().size()) + " bytes, and the system takes at most " +
               std::to_string(PATH_MAX - 1) + " (" + std::strerror(ENAMETOOLONG) + ")";
    return "";
}

}  // namespace

std::string input_file_problem(const fs::path& path, const std::string& what) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return missing_or_unreachable(path, what, error);
    if (fs::is_directory(status)) return what + " " + quoted(path) + IsAFolder;
    // Must come before the open: opening a FIFO for reading would wait until something writes to
    // it.
    if (!fs::is_regular_file(status)) return what + " " + quoted(path) + NotRegular;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return what + " " + quoted(path) + CannotBeRead + std::strerror(errno);
    char byte = 0;
    // Reading one byte shows that the contents can really be read, and tells an empty file (0)
    // from a failure (-1).
    const ssize_t got = ::read(fd, &byte, 1);
    // close may change errno, so the read's reason is saved first.
    const int read_errno = errno;
    ::close(fd);
    if (got < 0) return what + " " + quoted(path) + CannotBeRead + std::strerror(read_errno);
    if (got == 0) return what + " " + quoted(path) + IsEmpty;
    return "";
}

bool is_input_file_problem(const std::string& reason, const std::string& what) {
    // Searching backwards from position 0 tests only the beginning of the text.
    if (reason.rfind(what + " ", 0) != 0) return false;
    // The system's reason follows these words, so they are looked for anywhere; the other phrases
    // close their sentence and are matched at its end. New wording in input_file_problem must be
    // added here as well.
    if (reason.find(CannotBeRead) != std::string::npos) return true;
    for (const char* end : {DoesNotExist, IsAFolder, NotRegular, IsEmpty})
        if (ends_with(reason, end)) return true;
    return false;
}

std::string input_folder_problem(const fs::path& path, const std::string& what) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return missing_or_unreachable(path, what, error);
    if (!fs::is_directory(status)) return what + " " + quoted(path) + " is a file, not a folder";
    // Listing a folder takes the read right, reaching the files in it the search right.
    if (::access(path.c_str(), R_OK | X_OK) != 0) return what + " " + quoted(path) + CannotBeRead + std::strerror(errno);
    return "";
}

std::string output_file_problem(const fs::path& path, const std::string& what) {
    if (path.empty()) return what + " has no name";
    std::error_code error;
    if (fs::is_directory(path, error)) return what + " " + quoted(path) + " is a folder";
    // Comes before the folder check, so an overlong name is reported as such even when the folder
    // is missing too.
    if (std::string problem = name_problem(path, what); !problem.empty()) return problem;
    const fs::path folder = folder_of(path);
    if (!fs::is_directory(folder, error))
        return what + " " + quoted(path) + " cannot be written: " + folder_missing(folder, error);
    if (written_in_place(path)) {
        // A FIFO or a device is written as it is: only it must be writable.
        if (::access(path.c_str(), W_OK) != 0)
            return what + " " + quoted(path) + " cannot be written: " + std::strerror(errno);
        return "";
    }
    // Creating or replacing a name needs rights on the folder, so an existing file's own
    // permissions are not asked about.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return what + " " + quoted(path) + " cannot be written in " + quoted(folder) + ": " + std::strerror(errno);
    return "";
}

std::string output_folder_problem(const fs::path& path, const std::string& what) {
    if (path.empty()) return what + " has no name";
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) return what + " " + quoted(path) + " is a file, not a folder";
        if (::access(path.c_str(), W_OK | X_OK) != 0)
            return what + " " + quoted(path) + " cannot be written: " + std::strerror(errno);
        return "";
    }
    // Here a file in the middle of the path also counts as an error and is given in the system's
    // words; only a plain absence goes on to the checks for making the folder.
    if (error && error != std::errc::no_such_file_or_directory)
        return what + " " + quoted(path) + " cannot be made: " + error.message();
    // "out/" has no file name after the slash, so its parent path "out" is the name to check, and
    // the folder it goes into is ".".
    if (std::string problem = name_problem(path.has_filename() ? path : path.parent_path(), what); !problem.empty())
        return problem;
    const fs::path parent = folder_of(path.has_filename() ? path : path.parent_path());
    // The parent must already exist: "a/b" is refused while "a" is missing.
    if (!fs::is_directory(parent, error)) return what + " " + quoted(path) + " cannot be made: " + folder_missing(parent, error);
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        return what + " " + quoted(path) + " cannot be made in " + quoted(parent) + ": " + std::strerror(errno);
    return "";
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // Asks the system whether both lead to one file, which sees through symbolic and hard links
    // but needs the files to exist.
    if (fs::equivalent(a, b, error)) return true;
    // For files not yet made, the names are compared after resolving the part that exists and
    // tidying the rest, so "./x.wav" and "x.wav" agree.
    return fs::weakly_canonical(fs::absolute(a, error), error) == fs::weakly_canonical(fs::absolute(b, error), error);
}

std::string output_clash(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        // An empty path stands for an output that was not asked for.
        if (outputs[i].path.empty()) continue;
        for (const NamedPath& input : inputs)
            if (!input.path.empty() && same_file(outputs[i].path, input.path))
                return outputs[i].what + " " + quoted(outputs[i].path) + " is " + input.what +
                       ": it would be overwritten";
        // Looking only at earlier outputs tests each pair once and never an output against itself.
        // Inputs are not compared with each other, as reading one file twice does no harm.
        for (size_t j = 0; j < i; ++j)
            if (!outputs[j].path.empty() && same_file(outputs[i].path, outputs[j].path))
                return outputs[i].what + " and " + outputs[j].what + " are the same file " + quoted(outputs[i].path);
    }
    return "";
}

}  // namespace frontend
