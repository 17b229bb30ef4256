// Writes the manual page kadmo(1) from the built program's own --help texts and the page's
// text of its own (packaging/kadmo.1.txt: what --help does not say), as roff, plain and
// gzip-compressed. Run by the build after kadmo is linked, so the page lists exactly the
// commands and options that this kadmo has.
//
//   kadmo_man_page KADMO PAGE_TEXT OUT.1 VERSION DATE
//
// The page's text is plain lines with a little markup:
//   // ...            a comment, left out
//   = TITLE           a section (.SH)
//   == Title          a subsection (.SS)
//   - TERM            an item of a list; the indented lines after it are its text (.TP)
//   $ COMMAND         an example command line (shown as typed)
//   @name             the NAME line, from the first line of `kadmo --help`
//   @synopsis         the usage line of every command that the page has an @help for
//   @help ARGS...     `kadmo ARGS... --help`: a subsection named by its usage line, its
//                     description, every line of its lists (positionals, options) and
//                     the text after them (once, where commands share it)
//   `code`            bold (commands, options, files); *word* italic (arguments)
// A blank line ends a paragraph or an item.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string program;  // the kadmo whose help is read

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "kadmo_man_page: " << message << "\n";
    std::exit(1);
}

// `program ARGS... --help`, its standard output.
std::string help_text(const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--help");
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        fail("cannot run " + program);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string shown;
    for (size_t i = 1; i + 1 < all.size(); ++i) shown += " " + all[i];
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("`kadmo" + shown + " --help` failed");
    if (out.empty()) fail("`kadmo" + shown + " --help` printed nothing");
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t indent_of(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Roff's special characters in running text. A hyphen that starts a word (an option, a
// command line's dash) is typed as a hyphen-minus in the page, as are all of them in
// code (`all_hyphens`); the others are ordinary hyphens.
std::string escape_text(const std::string& text, bool all_hyphens = false, char first_before = ' ') {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char before = i == 0 ? first_before : text[i - 1];
        if (c == '\\') out += "\\e";
        else if (c == '-' && (all_hyphens || std::string(" -([,\"").find(before) != std::string::npos)) out += "\\-";
        else out += c;
    }
    return out;
}

// A text line that would start with a control character, guarded.
std::string guarded(const std::string& line) {
    return !line.empty() && (line[0] == '.' || line[0] == '\'') ? "\\&" + line : line;
}

// A line of running text: inline `code` bold and *word* italic.
std::string render_inline(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const size_t close = (c == '`' || c == '*') ? text.find(c, i + 1) : std::string::npos;
        if (close != std::string::npos && close > i + 1) {
            out += (c == '`' ? "\\fB" : "\\fI") + escape_text(text.substr(i + 1, close - i - 1), c == '`') + "\\fR";
            i = close + 1;
            continue;
        }
        const size_t next = text.find_first_of("`*", i + 1);
        const size_t end = next == std::string::npos ? text.size() : next;
        out += escape_text(text.substr(i, end - i), false, i ? text[i - 1] : ' ');
        i = end;
    }
    return guarded(out);
}

// A line of the program's own text, as it is.
std::string render_plain(const std::string& text) { return guarded(escape_text(text)); }

// A macro's argument in double quotes.
std::string quoted_argument(const std::string& text) {
    std::string out = "\"";
    for (char c : escape_text(text)) out += c == '"' ? std::string("\\(dq") : std::string(1, c);
    return out + "\"";
}

// An item's term: its first word (the option or the argument) bold or italic, the value
// it takes italic.
std::string render_term(const std::string& term) {
    const size_t space = term.find(' ');
    const std::string name = term.substr(0, space);
    std::string out = (name[0] == '-' ? "\\fB" : "\\fI") + escape_text(name) + "\\fR";
    if (space != std::string::npos) out += " \\fI" + escape_text(term.substr(space + 1)) + "\\fR";
    return out;
}

struct Item {
    std::string term;
    std::vector<std::string> text;
};

// One command's help: its usage line, its description and its lists. Two layouts are
// read: CLI11's ("Usage: ...", "Options:" and the other list headings, items at two
// spaces with the text after two or more spaces or on the next lines at the text's
// column) and the RLZ commands' own (the usage as the first line, the description and
// the options indented by two spaces, an option's further lines deeper).
struct Help {
    std::string usage;
    // Paragraphs of text before the lists and after them, each ended by an empty line.
    std::vector<std::string> description;
    std::vector<Item> items;
    std::vector<std::string> footer;
};

// Paragraphs of the program's text.
void render_paragraphs(std::ostream& out, const std::vector<std::string>& lines) {
    bool open = false;
    for (const std::string& line : lines) {
        if (line.empty()) {
            open = false;
            continue;
        }
        if (!open) out << ".PP\n";
        open = true;
        out << render_plain(line) << "\n";
    }
}

// The column where the text of list items starts: where most of them start after a gap
// of two or more spaces (CLI11 pads every name to one column, and starts the text on the
// same line after a single space when the name just fits).
size_t text_column(const std::vector<std::string>& lines) {
    std::vector<size_t> counts;
    for (const std::string& line : lines) {
        if (indent_of(line) != 2) continue;
        const size_t gap = line.find("  ", 2);
        if (gap == std::string::npos) continue;
        const size_t column = line.find_first_not_of(' ', gap);
        if (column == std::string::npos) continue;
        if (counts.size() <= column) counts.resize(column + 1);
        ++counts[column];
    }
    size_t best = 0;
    for (size_t c = 0; c < counts.size(); ++c)
        if (counts[c] > counts[best]) best = c;
    return best;
}

Help parse_help(const std::string& text) {
    Help help;
    bool in_list = false, skip_list = false;
    const std::vector<std::string> lines = lines_of(text);
    const size_t column = text_column(lines);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const size_t indent = indent_of(line);
        if (trimmed(line).empty()) {
            in_list = false;
            for (std::vector<std::string>* text : {&help.description, &help.footer})
                if (!text->empty() && !text->back().empty()) text->push_back("");
            continue;
        }
        if (line.rfind("Usage: ", 0) == 0) {
            help.usage = line.substr(7);
            continue;
        }
        if (n == 0 && line.rfind("kadmo ", 0) == 0) {
            help.usage = line;
            continue;
        }
        if (indent == 0 && line.back() == ':' && line.find(' ') == std::string::npos) {
            in_list = true;
            // The subcommands have a subsection each.
            skip_list = line == "Subcommands:";
            continue;
        }
        if (skip_list && in_list) continue;
        const bool item_line = indent == 2 && (in_list || line[2] == '-');
        if (item_line) {
            Item item;
            size_t split = std::string::npos;
            if (in_list && column > 2) {
                // The text starts at the column, after padding or a single space; a name
                // longer than that ends the line, and its text follows at the column.
                if (line.size() > column && line[column - 1] == ' ' && line[column] != ' ') {
                    const bool padded = line[column - 2] == ' ';
                    const bool text_below = n + 1 < lines.size() && indent_of(lines[n + 1]) == column &&
                                            !trimmed(lines[n + 1]).empty();
                    if (padded || !text_below) split = column;
                }
            } else {
                split = line.find("  ", 2);
            }
            item.term = trimmed(line.substr(2, split == std::string::npos ? std::string::npos : split - 2));
            if (split != std::string::npos) item.text.push_back(trimmed(line.substr(split)));
            help.items.push_back(item);
        } else if (indent > 2 && !help.items.empty()) {
            help.items.back().text.push_back(trimmed(line));
        } else {
            (help.items.empty() ? help.description : help.footer).push_back(trimmed(line));
        }
    }
    for (std::vector<std::string>* text : {&help.description, &help.footer})
        while (!text->empty() && text->back().empty()) text->pop_back();
    if (help.usage.empty()) fail("a help text without a usage line:\n" + text);
    return help;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

struct Page {
    std::vector<std::string> source;
    std::vector<std::vector<std::string>> help_commands;  // the @help lines' arguments
};

std::string render(const Page& page, const std::string& version, const std::string& date) {
    std::ostringstream out;
    out << ".\\\" The manual page of kadmo, made by the build from `kadmo --help` and its\n"
        << ".\\\" subcommands' help and packaging/kadmo.1.txt: edit those, not this.\n";
    out << ".TH KADMO 1 " << quoted_argument(date) << " " << quoted_argument("kadmo " + version) << " "
        << quoted_argument("User Commands") << "\n";
    bool in_paragraph = false, in_item = false, in_example = false;
    std::vector<std::vector<std::string>> footers;  // printed so far
    const auto end_example = [&] {
        if (in_example) out << ".fi\n.RE\n";
        in_example = false;
    };
    for (const std::string& line : page.source) {
        if (line.rfind("//", 0) == 0) continue;
        if (trimmed(line).empty()) {
            end_example();
            in_paragraph = in_item = false;
            continue;
        }
        if (line.rfind("$ ", 0) == 0) {
            if (!in_example) out << ".PP\n.RS 4\n.nf\n";
            in_example = true;
            out << "\\fB" << escape_text(line.substr(2)) << "\\fR\n";
            continue;
        }
        end_example();
        if (line.rfind("== ", 0) == 0) {
            out << ".SS " << quoted_argument(line.substr(3)) << "\n";
            in_paragraph = in_item = false;
        } else if (line.rfind("= ", 0) == 0) {
            out << ".SH " << quoted_argument(line.substr(2)) << "\n";
            in_paragraph = in_item = false;
        } else if (line == "@name") {
            const Help main = parse_help(help_text({}));
            const std::string summary = main.description.empty() ? "" : main.description.front();
            const size_t colon = summary.find(": ");
            out << "kadmo \\- " << escape_text(colon == std::string::npos ? summary : summary.substr(colon + 2)) << "\n";
        } else if (line == "@synopsis") {
            for (const std::vector<std::string>& args : page.help_commands) {
                const std::vector<std::string> words = words_of(parse_help(help_text(args)).usage);
                out << ".br\n";
                for (size_t w = 0; w < words.size(); ++w) {
                    const bool command = w <= args.size();
                    out << (w ? " " : "") << (command ? "\\fB" : "") << escape_text(words[w]) << (command ? "\\fR" : "");
                }
                out << "\n";
            }
        } else if (line.rfind("@help", 0) == 0) {
            const std::vector<std::string> words = words_of(line.substr(5));
            const Help help = parse_help(help_text(words));
            out << ".SS " << quoted_argument(help.usage) << "\n";
            render_paragraphs(out, help.description);
            for (const Item& item : help.items) {
                out << ".TP\n" << render_term(item.term) << "\n";
                for (const std::string& t : item.text) out << render_plain(t) << "\n";
            }
            // What the commands' help texts say alike after their lists (the exit codes)
            // is printed once, after the first.
            if (std::find(footers.begin(), footers.end(), help.footer) == footers.end()) {
                render_paragraphs(out, help.footer);
                footers.push_back(help.footer);
            }
            in_paragraph = in_item = false;
        } else if (line.rfind("- ", 0) == 0) {
            out << ".TP\n" << render_inline(line.substr(2)) << "\n";
            in_item = true;
            in_paragraph = false;
        } else if (in_item && indent_of(line) > 0) {
            out << render_inline(trimmed(line)) << "\n";
        } else {
            if (!in_paragraph) out << ".PP\n";
            in_paragraph = true;
            in_item = false;
            out << render_inline(trimmed(line)) << "\n";
        }
    }
    end_example();
    return out.str();
}

void write_gzip(const std::string& path, const std::string& data) {
    z_stream z{};
    // windowBits 15 + 16: a gzip stream, with no file name and no time in its header
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) fail("zlib");
    std::string packed(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("zlib");
    packed.resize(z.total_out);
    deflateEnd(&z);
    std::ofstream out(path, std::ios::binary);
    out << packed;
    if (!out) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) fail("usage: kadmo_man_page KADMO PAGE_TEXT OUT.1 VERSION DATE");
    program = argv[1];
    std::ifstream in(argv[2]);
    if (!in) fail(std::string("cannot read ") + argv[2]);
    Page page;
    for (std::string line; std::getline(in, line);) {
        page.source.push_back(line);
        if (line.rfind("@help", 0) == 0) page.help_commands.push_back(words_of(line.substr(5)));
    }
    const std::string roff = render(page, argv[4], argv[5]);
    const std::string path = argv[3];
    std::ofstream out(path, std::ios::binary);
    out << roff;
    if (!out) fail("cannot write " + path);
    write_gzip(path + ".gz", roff);
    return 0;
}
