// DOS (int 21h): console output, vectors, and read-only files from one host folder,
// which is the current DOS directory. DOS paths map into it case-insensitively, with
// "\" as separator; nothing outside the folder can be opened.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace machine {

class Machine;

// Maps a DOS path into the host folder `root` as DOS finds a file there (case-insensitive,
// "\" as separator), or nothing when the path would leave the folder or names no
// existing file. Needs no machine: the front ends ask it which files a run will open.
std::optional<std::filesystem::path> map_dos_path(const std::filesystem::path& root, const char* dos_path);

class Dos {
public:
    static constexpr int MaxOpenFiles = 16;
    static constexpr uint16_t FirstHandle = 5;  // 0-4 are the standard devices
    // DOS error codes (AX with carry set).
    static constexpr uint16_t ErrorFileNotFound = 2;
    static constexpr uint16_t ErrorPathNotFound = 3;
    static constexpr uint16_t ErrorTooManyOpenFiles = 4;
    static constexpr uint16_t ErrorAccessDenied = 5;
    static constexpr uint16_t ErrorInvalidHandle = 6;
    static constexpr uint16_t ErrorInvalidAccessCode = 12;

    Dos(Machine& machine, std::string root);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    void print_string(const char* dollar_terminated);
    void print_char(uint8_t character);

    // Maps a DOS path to a host file inside the root (map_dos_path).
    std::optional<std::filesystem::path> map_path(const char* dos_path) const { return map_dos_path(root_, dos_path); }

    // Function 3Dh: true and a handle, or false and an error code in `error`.
    bool open(const char* path, uint8_t access_mode, uint16_t& handle_or_error);
    uint16_t read(uint16_t handle, void* buffer, uint16_t count);
    // Function 42h: the new position, or nothing for a bad handle, method or a position
    // before the start of the file.
    std::optional<uint32_t> seek(uint16_t handle, uint8_t method, int32_t offset);
    bool close(uint16_t handle);
    int open_files() const;

private:
    struct OpenFile {
        std::FILE* file = nullptr;
        uint32_t position = 0;
        uint32_t size = 0;
    };
    OpenFile* lookup(uint16_t handle);

    Machine& machine_;
    std::filesystem::path root_;
    std::array<OpenFile, MaxOpenFiles> files_{};
};

}  // namespace machine
