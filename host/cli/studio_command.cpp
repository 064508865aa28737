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

struct StudioOptions {
    std::string output = "studio.html";
};

const brimshow::Command<StudioOptions>& studio_command() {
    static const brimshow::Command<StudioOptions> command{
        "studio",
        "write one HTML page in which anyone makes, plays and downloads a show",
        {"[-o FILE.html]"},
        "Writes the studio: one self-contained HTML page, about 6 MB, in which anyone makes a show of their own "
        "with nothing installed. It takes a picture (PNG, JPEG, BMP, GIF or WebP; for a HEIC or AVIF photo it says "
        "to save it as a JPEG, since only brimshow make reads those) and a text, marks every character that cannot "
        "be scrolled, takes a font of one's own if wanted (TrueType, OpenType or WOFF, our ASCII art, or a sheet as "
        "brimshow font --sheet draws it), takes a closing screen in code page 866 or the neutral one, with the "
        "limits brimshow make has, takes music if wanted (standard MIDI, or an AdLib tune of any format AdPlug "
        "plays), makes the show with the same builder as brimshow make (the .COM comes out the "
        "same, byte for byte), plays it at once in DOSBox, and offers the .COM, the page of that show (what "
        "brimshow web writes) and a GIF of it (what brimshow record makes) for download, each only while it is the "
        "show of the choices on the screen. It works opened straight from disk, and nothing leaves the page.",
        {{{nullptr, 'o', "FILE.html", "the page (studio.html in the current folder)", nullptr},
          brimshow::set_text<&StudioOptions::output>}},
        "Exit code 0 done, 1 failed, 2 wrong usage."};
    return command;
}

int wrong_usage(const std::string& message) {
    return brimshow::usage_error("studio", brimshow::help_text(studio_command().text()), message);
}

bool has_html_extension(const std::string& path) {
    std::string lower;
    // Without a slash rfind returns npos, and adding 1 wraps it to 0, so the whole path is taken
    // as the name. Dots in folder names therefore do not count.
    for (char c : path.substr(path.rfind('/') + 1))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The length tests demand at least one character before the extension: "a.htm" passes, a bare
    // ".html" does not. "PAGE.HTML" passes too, as the name was lowered first.
    return (lower.size() > 5 && lower.ends_with(".html")) || (lower.size() > 4 && lower.ends_with(".htm"));
}

}  // namespace

brimshow::CommandText brimshow::studio_text() { return studio_command().text(); }

int brimshow::command_studio(int argc, char** argv) {
    StudioOptions options;
    Words words;
    if (const int done = read_options(studio_command(), argc, argv, options, words); done >= 0) return done;
    if (!words.operands.empty()) return wrong_usage("unexpected argument " + words.operands[0]);
    const std::string& output = options.output;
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
