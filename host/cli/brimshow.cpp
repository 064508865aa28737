// brimshow: the show's tools on Linux, one command with subcommands.
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"
#include "host/common/temporaries.h"

namespace {

struct Subcommand {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

using namespace brimshow;

const Subcommand SUBCOMMANDS[] = {
    {"make", command_make, "make a show .COM from your own picture, text, font and closing screen"},
    {"play", command_play, "play a show: DOSBox in a window, or headless in the emulator with pictures"},
    {"run", command_run, "run a DOS .COM program in the emulator and report what it did"},
    {"picture", command_picture, "encode a 640 x 480 indexed PNG as the show's PCX picture"},
    {"font", command_font, "compile the ASCII-art font, draw a sheet of any font, or render one as art"},
    {"text", command_text, "encode the scroll text or the closing screen"},
    {"music", command_music, "compile music (MIDI, AdLib formats) into the show's tune, and hear it"},
    {"link", command_link, "lay down a .COM from a compiled picture, font, scroll text and closing text"},
    {"web", command_web, "write one HTML page that plays a show offline in a browser"},
    {"studio", command_studio, "write one HTML page in which anyone makes, plays and downloads a show"},
    {"record", command_record, "record a show as an animated GIF, an MP4 or a WebM video"},
    {"bench", command_bench, "count what the show costs: instructions per frame and pixel, bytes"},
};

int usage(FILE* out) {
    std::fprintf(out, "usage: brimshow COMMAND [options] ...\n\ncommands:\n");
    for (const Subcommand& s : SUBCOMMANDS) std::fprintf(out, "  %-8s %s\n", s.name, s.summary);
    std::fprintf(out, "\n'brimshow COMMAND --help' tells more.\n");
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever a command is writing when Ctrl-C comes, its temporaries go.
    brimshow::handle_stop_signals();
    if (argc < 2) return usage(stderr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return usage(stdout);
    for (const Subcommand& s : SUBCOMMANDS) {
        if (!std::strcmp(argv[1], s.name)) return s.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "brimshow: unknown command '%s'\n", argv[1]);
    return usage(stderr);
}
