// The checks every command makes on the paths it is given, before it reads or writes
// anything: each says in plain words what is wrong with a path (empty when nothing is),
// so that a folder, a missing file, an unreadable or an empty one are told apart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace frontend {

// A file to read. `what` names it for the message ("the module file").
std::string input_file_problem(const std::filesystem::path& path, const std::string& what);

// A folder to read.
std::string input_folder_problem(const std::filesystem::path& path, const std::string& what);

// A file to write: it may exist (it is replaced) but must not be a folder, and the
// folder it goes into must exist.
std::string output_file_problem(const std::filesystem::path& path, const std::string& what);

// A folder to write into (created when missing): its parent folder must exist.
std::string output_folder_problem(const std::filesystem::path& path, const std::string& what);

// Whether two paths name the same file (both existing, or spelled the same).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// An output named with what it is, for the checks against the inputs and each other.
struct NamedPath {
    std::string what;  // "the WAV file"
    std::filesystem::path path;
};

// The first output that is also an input or another output, in words; empty when none.
std::string output_clash(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs);

// A file written under a temporary name in its folder and given its real name only when
// kept (commit); otherwise the temporary file is removed when this goes away, so a failed
// run leaves nothing behind and an earlier file of that name stays as it was.
class PendingOutput {
public:
    // An empty target: no file (inactive).
    explicit PendingOutput(std::filesystem::path target);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    bool active() const { return !target_.empty(); }
    const std::filesystem::path& target() const { return target_; }
    // The name to write to (beside the target, hidden, with the target's extension).
    const std::filesystem::path& temporary() const { return temporary_; }
    // Renames the temporary file to the target; false with the reason when it cannot.
    bool commit(std::string& error);
    // Removes the temporary file.
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool done_ = false;
};

}  // namespace frontend
