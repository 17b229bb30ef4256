// The temporary files and folders of a run (an output under its temporary name, the
// video's work folder), listed while they live, so that a signal that ends the process
// at once can remove them before it goes: a fixed table that a signal handler may walk.
#pragma once

#include <filesystem>

namespace frontend {

// Lists `path` (a folder: its files are removed with it). Returns the entry's number,
// -1 when the table is full (the temporary is then removed only the ordinary way).
int register_temporary(const std::filesystem::path& path, bool folder);
void unregister_temporary(int entry);
// Removes every listed temporary; safe in a signal handler.
void remove_registered_temporaries();

}  // namespace frontend
