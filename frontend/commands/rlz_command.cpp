/*
 * Packs, unpacks and describes RLZ picture files from the command line. run_rlz_command parses the
 * arguments and hands them to one of the three command functions, which check the paths before
 * reading, convert in memory, and write the output only once the conversion has succeeded.
 * Encoding brings a PNG or raw input to one picture record first, so the packer sees a single
 * layout. Exit code 2 means the request itself was wrong, including paths that cannot be used, and
 * 1 that reading, converting or writing failed.
 */
#include "frontend/commands/rlz_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "frontend/outputs/frame_capture.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/pending_output.h"
#include "host/image_bank.h"
#include "host/rlz.h"
#include "machine/vga.h"
#include "tools/png_io.h"
#include "tools/rlz_codec.h"

namespace frontend {
namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(const std::vector<uint8_t>& bytes) {
    // The size test must come first, since std::equal reads eight bytes from the input whatever
    // its length.
    return bytes.size() >= sizeof PngSignature && std::equal(PngSignature, PngSignature + 8, bytes.begin());
}

// Compares without regard to case by lowering the path's tail only, so OUT.PNG matches ".png"; the
// extension itself must be passed in lower case.
bool ends_with(const std::string& path, const char* extension) {
    const std::string ext = extension;
    if (path.size() < ext.size()) return false;
    std::string tail = path.substr(path.size() - ext.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ext;
}

constexpr size_t RawPixelBytes = static_cast<size_t>(tools::PictureWidth) * tools::PictureHeight;
constexpr size_t RawPaletteBytes = 768;
// What is left of a record in front of its palette: 64773 - 768 - 64000 = 5 bytes.
constexpr size_t RecordHeaderBytes = tools::PictureRecordSize - RawPaletteBytes - RawPixelBytes;

// A raw picture as a picture record: the pixels alone (shown with the VGA's own 256
// colours), the palette and the pixels, or a whole record as `decode OUT.raw` writes it.
// False for any other size.
bool raw_to_record(const std::vector<uint8_t>& raw, std::vector<uint8_t>& record) {
    // The three accepted sizes all differ, so the length alone tells the layouts apart. A whole
    // record is taken unchanged, with its own header.
    if (raw.size() == static_cast<size_t>(tools::PictureRecordSize)) {
        record = raw;
        return true;
    }
    // Sizes the full record with zeros first, so the copies below have room and the header bytes
    // stay 0 in both built forms. An unknown size also leaves this zeroed record behind, so
    // callers must look at the result.
    record.assign(tools::PictureRecordSize, 0);
    if (raw.size() == RawPixelBytes + RawPaletteBytes) {
        std::copy(raw.begin(), raw.end(), record.begin() + RecordHeaderBytes);
        return true;
    }
    if (raw.size() == RawPixelBytes) {
        const std::array<uint8_t, 768> palette = palette_8bit(machine::Vga::default_palette_256());
        std::copy(palette.begin(), palette.end(), record.begin() + RecordHeaderBytes);
        std::copy(raw.begin(), raw.end(), record.begin() + RecordHeaderBytes + RawPaletteBytes);
        return true;
    }
    return false;
}

// The checks of an input and an output path, before anything is read; the exit code, or
// none when both can be used.
std::optional<int> path_problem(const char* command, const std::string& input, const std::string& input_what,
                                const std::string* output, std::ostream& err) {
    // An empty string means no problem. The clash with the input is looked at only once the output
    // path has passed its own check, so one problem at most is printed. The info command passes a
    // null output and skips that part.
    std::string problem = input_file_problem(input, input_what);
    if (problem.empty() && output) {
        problem = output_file_problem(*output, "the output file");
        if (problem.empty()) problem = output_clash({{"the output file", *output}}, {{"the input file", input}});
    }
    if (problem.empty()) return std::nullopt;
    err << "kadmo rlz " << command << ": " << problem << "\n";
    return ExitUsage;
}

std::string hex_byte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

bool load_rlz(const std::string& input, tools::RlzDecoded& decoded, std::ostream& err) {
    std::vector<uint8_t> file;
    std::string error;
    // Both steps report through the same error string, and a failed read skips the decoding. Data
    // that ends early is not a failure here: it comes back as true with decoded.truncated set,
    // which the callers handle.
    if (!tools::read_file_bytes(input, file, error) || !tools::rlz_decode(file, decoded, error)) {
        err << "kadmo rlz: " << input << ": " << error << "\n";
        return false;
    }
    return true;
}

const char* usage_text() {
    return "usage: kadmo rlz encode IN OUT.rlz [--variant 1|2] [--marker N]\n"
           "       kadmo rlz decode IN.rlz OUT.png|OUT.raw\n"
           "       kadmo rlz info IN.rlz\n";
}

// An empty or unknown command gets the general text at the end.
const char* help_text(const std::string& command) {
    if (command == "encode")
        return "kadmo rlz encode IN OUT.rlz [--variant 1|2] [--marker N]\n"
               "  Packs a 320x200 picture into an RLZ file. IN is a PNG (a palette PNG keeps its palette; any\n"
               "  other is reduced to 256 colours) or a raw picture: 64000 bytes of pixels (shown with the\n"
               "  VGA's own 256 colours), 64768 bytes of palette (8-bit RGB) and pixels, or a whole picture\n"
               "  record of 64773 bytes as `decode OUT.raw` writes it.\n"
               "  --variant 1|2   the RLZ variant (default 2)\n"
               "  --marker N      variant 2's run marker, 0-255 (decimal or 0x hex); default: the one that\n"
               "                  packs best\n";
    if (command == "decode")
        return "kadmo rlz decode IN.rlz OUT.png|OUT.raw\n"
               "  Unpacks an RLZ file: OUT.png the picture as a 320x200 palette PNG, OUT.raw the unpacked\n"
               "  bytes as they are.\n";
    if (command == "info")
        return "kadmo rlz info IN.rlz\n"
               "  Header fields, packed and unpacked sizes, and whether the data ends early.\n";
    return "kadmo rlz: RLZ picture files\n"
           "  encode IN OUT.rlz [--variant 1|2] [--marker N]   pack a 320x200 picture (PNG or raw)\n"
           "  decode IN.rlz OUT.png|OUT.raw                    unpack to a PNG or the raw bytes\n"
           "  info IN.rlz                                      what an RLZ file holds\n"
           "`kadmo rlz COMMAND --help` tells more of each.\n";
}

}  // namespace

std::optional<int> parse_byte_value(const std::string& text) {
    // Six characters keep the sum well inside an int (999999 at most) while leaving room for
    // leading zeros such as 000255.
    if (text.empty() || text.size() > 6) return std::nullopt;
    // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    int value = 0;
    for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // For "0x1F" this gives 1, then 1 * 16 + 15 = 31. Signs and spaces never get this far, as
        // they are no digits.
        value = value * (hex ? 16 : 10) + digit;
    }
    if (value > 255) return std::nullopt;
    return value;
}

int rlz_encode_command(const std::string& input, const std::string& output, int variant,
                       std::optional<int> marker, std::ostream& out, std::ostream& err) {
    if (variant != 1 && variant != 2) {
        err << "kadmo rlz encode: --variant must be 1 or 2\n";
        return ExitUsage;
    }
    // Tested again although parse_byte_value keeps to this range, because a direct caller can pass
    // any int and the cast to uint8_t further down would silently cut it.
    if (marker && (*marker < 0 || *marker > 255)) {
        err << "kadmo rlz encode: --marker must be 0-255\n";
        return ExitUsage;
    }
    // The argument parser lets this pair through, so `--variant 1 --marker 5` is turned down here.
    if (marker && variant == 1) {
        err << "kadmo rlz encode: --marker applies only to variant 2\n";
        return ExitUsage;
    }
    if (const auto code = path_problem("encode", input, "the picture file", &output, err)) return *code;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::read_file_bytes(input, bytes, error)) {
        err << "kadmo rlz encode: " << error << "\n";
        return ExitFailed;
    }
    std::vector<uint8_t> data;
    // The content decides, not the file name. A file that starts with the PNG signature but does
    // not decode is an error and is not tried as raw pixels.
    if (is_png(bytes)) {
        tools::Image image;
        if (!tools::decode_png(bytes, image, error) || !tools::image_to_record(image, data, error)) {
            err << "kadmo rlz encode: " << input << ": " << error << "\n";
            return ExitFailed;
        }
    } else if (!raw_to_record(bytes, data)) {
        err << "kadmo rlz encode: " << input << " is neither a PNG nor a raw 320x200 picture: " << bytes.size()
            << " bytes, where a raw picture has " << RawPixelBytes << " (pixels), " << RawPixelBytes + RawPaletteBytes
            << " (palette and pixels) or " << tools::PictureRecordSize << " (a picture record)\n";
        return ExitFailed;
    }
    // Left empty when no marker was given, which leaves the choice to the packer.
    std::optional<uint8_t> run_marker;
    if (marker) run_marker = static_cast<uint8_t>(*marker);
    std::vector<uint8_t> file;
    // The packed file is built completely in memory first, so a packing error returns before the
    // output is written.
    if (!tools::rlz_encode(data, variant, run_marker, file, error) ||
        !PendingOutput::write_whole(output, file.data(), file.size(), error)) {
        err << "kadmo rlz encode: " << error << "\n";
        return ExitFailed;
    }
    out << output << ": variant " << variant;
    // The marker is read back from byte 4 of the packed file, so the line shows the one used even
    // when the packer chose it.
    if (variant == 2) out << ", marker " << hex_byte(file[4]);
    out << ", " << data.size() << " bytes packed to " << file.size() - zot::RlzHeaderSize << " (+" << zot::RlzHeaderSize << " header)\n";
    return ExitOk;
}

int rlz_decode_command(const std::string& input, const std::string& output, std::ostream& out,
                       std::ostream& err) {
    // The ending chooses the output format, so a name with neither ending is refused before any
    // file is looked at.
    const bool png = ends_with(output, ".png");
    if (!png && !ends_with(output, ".raw")) {
        err << "kadmo rlz decode: the output " << output
            << " must end in .png (the picture) or .raw (the unpacked bytes as they are)\n";
        return ExitUsage;
    }
    if (const auto code = path_problem("decode", input, "the RLZ file", &output, err)) return *code;
    tools::RlzDecoded decoded;
    if (!load_rlz(input, decoded, err)) return ExitFailed;
    // Only a warning: what could be unpacked is still written, and the exit code is 0 if that
    // succeeds.
    if (decoded.truncated) {
        err << "kadmo rlz decode: warning: the packed data ends after " << decoded.data.size() << " of "
            << decoded.unpacked_size << " bytes\n";
    }
    std::string error;
    if (png) {
        // Compares the size the file declares, not the bytes obtained, so a picture cut short
        // passes and is filled up below.
        if (decoded.unpacked_size != tools::PictureRecordSize) {
            err << "kadmo rlz decode: " << input << " unpacks to " << decoded.unpacked_size
                << " bytes, not a picture record of " << tools::PictureRecordSize << "\n";
            return ExitFailed;
        }
        // Bytes the file does not reach are shown as palette entry 0 (black).
        std::vector<uint8_t> record = decoded.data;
        // With 40000 bytes decoded, 24773 zeros are added. Data that stops inside the palette
        // leaves the remaining colours zero as well.
        record.resize(tools::PictureRecordSize, 0);
        std::vector<uint8_t> picture;
        if (!tools::record_to_png(record, picture, error) ||
            !PendingOutput::write_whole(output, picture.data(), picture.size(), error)) {
            err << "kadmo rlz decode: " << error << "\n";
            return ExitFailed;
        }
    } else if (!PendingOutput::write_whole(output, decoded.data.data(), decoded.data.size(), error)) {
        err << "kadmo rlz decode: " << error << "\n";
        return ExitFailed;
    }
    // Counts the decoded bytes, without the zeros added for a PNG. A raw output gets no such
    // filling, so it is shorter when the data was cut short.
    out << output << ": " << decoded.data.size() << " bytes\n";
    return ExitOk;
}

int rlz_info_command(const std::string& input, std::ostream& out, std::ostream& err) {
    if (const auto code = path_problem("info", input, "the RLZ file", nullptr, err)) return *code;
    tools::RlzDecoded decoded;
    if (!load_rlz(input, decoded, err)) return ExitFailed;
    out << input << "\n";
    out << "  variant:        " << decoded.variant << "\n";
    out << "  marker:         " << hex_byte(decoded.marker) << (decoded.variant == 1 ? " (not used)" : "") << "\n";
    out << "  unpacked size:  " << decoded.unpacked_size
        << (decoded.unpacked_size == tools::PictureRecordSize ? " bytes (a picture record)" : " bytes") << "\n";
    out << "  packed data:    " << decoded.packed_bytes << " bytes\n";
    out << "  decoded:        " << decoded.data.size() << " bytes"
        << (decoded.truncated ? " (the packed data ends early; the rest of the area keeps its content)" : "") << "\n";
    if (decoded.unused_packed_bytes != 0)
        out << "  left over:      " << decoded.unused_packed_bytes << " packed bytes after the output is full\n";
    // Counts the distinct pixel values behind the header and palette. Truncated data is left out
    // because the count would cover only part of the picture, and the data might even end before
    // ImagePixelOffset.
    if (decoded.unpacked_size == tools::PictureRecordSize && !decoded.truncated) {
        std::set<uint8_t> used(decoded.data.begin() + zot::ImagePixelOffset, decoded.data.end());
        out << "  colours used:   " << used.size() << "\n";
    }
    return ExitOk;
}

int run_rlz_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << usage_text();
        return ExitUsage;
    }
    const std::string& command = args[0];
    const auto is_help = [](const std::string& a) { return a == "--help" || a == "-h"; };
    if (is_help(command)) {
        out << help_text("");
        return ExitOk;
    }
    // Tested before the search for --help, so an unknown command followed by --help still ends
    // with exit code 2.
    if (command != "encode" && command != "decode" && command != "info") {
        err << "kadmo rlz: unknown command " << command << "\n" << help_text("");
        return ExitUsage;
    }
    // A separate pass ahead of the parsing, so help wins over any mistake in the other arguments:
    // `encode --bogus --help` prints the help and returns 0.
    for (size_t i = 1; i < args.size(); ++i)
        if (is_help(args[i])) {
            out << help_text(command);
            return ExitOk;
        }
    std::vector<std::string> positional;
    int variant = 2;
    std::optional<int> marker;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // These options exist for encode alone; after decode or info they reach the unknown option
        // branch.
        if (command == "encode" && (a == "--variant" || a == "--marker")) {
            if (i + 1 == args.size()) {
                err << "kadmo rlz: " << a << " needs a value\n";
                return ExitUsage;
            }
            // Moves past the value as it reads it, so the loop does not see it again. In `--marker
            // -5` the -5 is therefore reported as a bad value, not as an unknown option. A
            // repeated option keeps its last value.
            const std::optional<int> value = parse_byte_value(args[++i]);
            if (!value || (a == "--variant" && *value != 1 && *value != 2)) {
                err << "kadmo rlz: bad value for " << a << ": " << args[i]
                    << (a == "--variant" ? " (1 or 2)" : " (0-255, decimal or 0x hex)") << "\n";
                return ExitUsage;
            }
            if (a == "--variant") {
                variant = *value;
            } else {
                marker = *value;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            err << "kadmo rlz: unknown option " << a << "\n" << usage_text();
            return ExitUsage;
        } else {
            positional.push_back(a);
        }
    }
    if (command == "encode" && positional.size() == 2)
        return rlz_encode_command(positional[0], positional[1], variant, marker, out, err);
    if (command == "decode" && positional.size() == 2)
        return rlz_decode_command(positional[0], positional[1], out, err);
    if (command == "info" && positional.size() == 1) return rlz_info_command(positional[0], out, err);
    // Reached when the number of paths does not fit the command, such as encode with one path or
    // info with two.
    err << usage_text();
    return ExitUsage;
}

}  // namespace frontend
