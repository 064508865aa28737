// brimshow studio: the page in which anyone makes, plays and downloads a show,
// through studio/studio_page.h.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "host/common/files.h"
#include "host/studio/studio_page.h"

namespace {

const char USAGE[] =
    "usage: brimshow studio [-o FILE.html]\n"
    "\n"
    "Writes the studio: one self-contained HTML page, about 5 MB, in which anyone\n"
    "makes a show of their own with nothing installed. It takes a picture (PNG, JPEG,\n"
    "BMP, GIF or WebP; HEIC and AVIF only brimshow make takes) and a text, marks every\n"
    "character that cannot be scrolled, takes a font of one's own if wanted (TrueType\n"
    "or OpenType, our ASCII art, or a sheet as brimshow font --sheet draws it), takes a\n"
    "closing screen in code page 866 or the neutral one, makes the show with the same\n"
    "builder as brimshow make (the .COM comes out the same, byte for byte), plays it\n"
    "at once in DOSBox, and offers the .COM, the page of that show (what\n"
    "brimshow web writes) and a GIF of it (what brimshow record makes) for download.\n"
    "It works opened straight from disk, and nothing leaves the page.\n"
    "\n"
    "options:\n"
    "  -o FILE.html     the page (studio.html in the current folder)\n"
    "  -h, --help       this help\n"
    "\n"
    "Exit code 0 done, 1 failed, 2 wrong usage.\n";

int wrong_usage(const std::string& message) { return brimshow::usage_error("studio", USAGE, message); }

bool has_html_extension(const std::string& path) {
    std::string lower;
    for (char c : path.substr(path.rfind('/') + 1))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (lower.size() > 5 && lower.ends_with(".html")) || (lower.size() > 4 && lower.ends_with(".htm"));
}

}  // namespace

int brimshow::command_studio(int argc, char** argv) {
    std::string output = "studio.html";
    static const option OPTIONS[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    brimshow::start_options();
    for (int code; (code = getopt_long(argc, argv, ":o:h", OPTIONS, nullptr)) != -1;) {
        if (code == 'h') {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (code != 'o') return wrong_usage(brimshow::option_problem(argv, code));
        output = optarg;
    }
    if (optind != argc) return wrong_usage(std::string("unexpected argument ") + argv[optind]);
    if (!has_html_extension(output)) return wrong_usage(output + ": a page is written as .html or .htm");
    if (!studio_built()) {
        std::fprintf(stderr,
                     "brimshow studio: this brimshow was built without the studio: its WebAssembly builder needs "
                     "Debian's emscripten, the sources it compiles and the engine of brimshow web at build "
                     "time (scripts/install-dependencies installs them; then configure and build again)\n");
        return 1;
    }
    const std::string page = make_studio_page();
    std::string error;
    if (!write_file_atomically(output, std::vector<uint8_t>(page.begin(), page.end()), error)) {
        std::fprintf(stderr, "brimshow studio: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, the studio: makes, plays and downloads shows offline\n", output.c_str(), page.size());
    return 0;
}
