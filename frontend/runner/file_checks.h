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
// Whether `reason` is what input_file_problem says of a file named with `what` (for a
// reason read back from a run's messages).
bool is_input_file_problem(const std::string& reason, const std::string& what);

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

}  // namespace frontend
