// brimshow link: lays down a .COM from the fixed image and four compiled assets. The
// build makes BRIMSHOW.COM this way from what `picture`, `font` and `text` compile.
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "host/common/files.h"

namespace brimshow {

namespace {

struct LinkOptions {
    std::string picture, font, text, closing, output;
    std::string notice = builder::DEFAULT_NOTICE;
    uint8_t scroll_step = 1;
};

const Command<LinkOptions>& link_command() {
    static const Command<LinkOptions> command{
        "link",
        "lay down a .COM from a compiled picture, font, scroll text and closing text",
        {"--picture P.pcx --font F.bin --text T.bin --closing C.bin [--notice TEXT] [--speed X] -o SHOW.COM"},
        "Lays down a show from parts already compiled: a PCX picture (brimshow picture), a glyph table (brimshow "
        "font --compile), a scroll text and a closing text (brimshow text). Each part is checked against what the "
        "program relies on, and all of them must fit in the one 64 KB segment. For a show from your own picture "
        "and text, brimshow make does everything in one step.",
        {{{"picture", 0, "P.pcx", "the picture", nullptr}, set_text<&LinkOptions::picture>},
         {{"font", 0, "F.bin", "the glyph table", nullptr}, set_text<&LinkOptions::font>},
         {{"text", 0, "T.bin", "the scroll text", nullptr}, set_text<&LinkOptions::text>},
         {{"closing", 0, "C.bin", "the closing text", nullptr}, set_text<&LinkOptions::closing>},
         {{"notice", 0, "TEXT", "the notice line in the image's header, 44 printable ASCII characters at most",
           nullptr},
          set_text<&LinkOptions::notice>},
         {{"speed", 0, "X", speed_option_help(), nullptr},
          [](LinkOptions& o, const char* value, std::string& error) {
              return read_speed(value, o.scroll_step, error);
          }},
         {{"output", 'o', "SHOW.COM", "the program to write", nullptr}, set_text<&LinkOptions::output>}},
        ""};
    return command;
}

}  // namespace

CommandText link_text() { return link_command().text(); }

int command_link(int argc, char** argv) {
    LinkOptions options;
    Words words;
    if (const int done = read_options(link_command(), argc, argv, options, words); done >= 0) return done;
    const std::string usage = help_text(link_text());
    if (!words.operands.empty()) return usage_error("link", usage, "unexpected argument " + words.operands[0]);
    const std::string &picture = options.picture, &font = options.font, &text = options.text,
                      &closing = options.closing, &output = options.output;
    if (picture.empty() || font.empty() || text.empty() || closing.empty() || output.empty()) {
        return usage_error("link", usage, "--picture, --font, --text, --closing and -o are all needed");
    }
    builder::ShowParts parts;
    parts.notice = options.notice;
    parts.scroll_step = options.scroll_step;
    std::string error;
    const std::pair<const std::string*, std::vector<uint8_t>*> inputs[] = {
        {&picture, &parts.picture}, {&font, &parts.font}, {&text, &parts.text}, {&closing, &parts.closing}};
    for (const auto& [path, bytes] : inputs) {
        if (same_file(*path, output))
            return failure("link", output + ": is the input " + *path + "; we never write over an input");
        std::string contents;
        // No part of a show can be larger than its 64 KB segment.
        if (!read_file(*path, contents, error, 0x10000)) return failure("link", error);
        bytes->assign(contents.begin(), contents.end());
    }
    // A part that is wrong is told by the file it came from, since what the builder
    // says of a part names no file; what is left (that the parts together fit)
    // concerns the show.
    const auto refuse = [](Diagnostics problems, const std::string& name) {
        for (Diagnostic& problem : problems.list) problem.file = name;
        return failure("link", problems);
    };
    using builder::Part;
    const std::pair<Part, const std::string*> sources[] = {
        {Part::font, &font}, {Part::picture, &picture}, {Part::text, &text}, {Part::closing, &closing}};
    for (const auto& [part, path] : sources) {
        if (Diagnostics problems = builder::check_part(parts, part); !problems.ok()) return refuse(problems, *path);
    }
    if (Diagnostics problems = builder::check_part(parts, Part::notice); !problems.ok()) {
        return refuse(problems, "--notice");
    }
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    if (Diagnostics problems = builder::build_show(parts, com, layout); !problems.ok()) return refuse(problems, output);
    if (!write_file_atomically(output, com, error)) return failure("link", error);
    std::printf("%s: %zu bytes; %ld bytes of the segment left\n", output.c_str(), com.size(), layout.headroom);
    return 0;
}

}  // namespace brimshow
