/*
 * Keeps a process-wide table of paths to delete if the run is cut short. Registering claims a free
 * slot with an atomic exchange, copies the absolute path in and only then publishes its kind;
 * unregistering just marks the slot free again. The removal walk reads the states and makes plain
 * system calls on the fixed buffers, with no allocation and no lock.
 */
#include "frontend/outputs/temporaries.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/syscall.h>
#define KADMO_REMOVE_FOLDERS_IN_HANDLER 1
#endif

namespace frontend {

namespace fs = std::filesystem;

namespace {

// The listed temporaries: a fixed table, so that a signal handler can walk it.
constexpr int RegistrySize = 64;
constexpr size_t RegistryPathBytes = 4096;
enum EntryState : int { Free = 0, Filling = 1, File = 2, Folder = 3 };
struct RegistryEntry {
    std::atomic<int> state{Free};
    char path[RegistryPathBytes];
};
RegistryEntry registry[RegistrySize];

void remove_folder_now(const char* path) {
#ifdef KADMO_REMOVE_FOLDERS_IN_HANDLER
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // getdents64 is a plain system call: safe where opendir is not.
        alignas(8) char buffer[4096];
        for (;;) {
            const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                // In a linux_dirent64 record the length is the 16-bit field at byte 16, after two
                // 8-byte fields, and the name starts at byte 19, after a one-byte type.
                const unsigned short length = *reinterpret_cast<unsigned short*>(buffer + at + 16);
                const char* name = buffer + at + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(fd, name, 0);
                at += length;
            }
        }
        ::close(fd);
    }
#endif
    ::rmdir(path);
}

}  // namespace

int register_temporary(const fs::path& path, bool folder) {
    const std::string text = fs::absolute(path).string();
    if (text.size() >= RegistryPathBytes) return -1;
    for (int i = 0; i < RegistrySize; ++i) {
        int expected = Free;
        // Filling keeps the removal walk off a slot whose path is still being copied, as it acts
        // on File and Folder only.
        if (!registry[i].state.compare_exchange_strong(expected, Filling)) continue;
        std::memcpy(registry[i].path, text.c_str(), text.size() + 1);
        registry[i].state.store(folder ? Folder : File);
        return i;
    }
    return -1;
}

void unregister_temporary(int entry) {
    if (entry >= 0 && entry < RegistrySize) registry[entry].state.store(Free);
}

void remove_registered_temporaries() {
    for (RegistryEntry& entry : registry) {
        const int state = entry.state.load();
        if (state == File) ::unlink(entry.path);
        if (state == Folder) remove_folder_now(entry.path);
    }
}

}  // namespace frontend
