#include "host/cli/commands.h"

namespace brimshow {

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> SUBCOMMANDS = {
        {command_make, make_text},       {command_play, play_text},     {command_run, run_text},
        {command_picture, picture_text}, {command_font, font_text},     {command_text, text_text},
        {command_music, music_text},     {command_link, link_text},     {command_web, web_text},
        {command_studio, studio_text},   {command_record, record_text}, {command_bench, bench_text},
    };
    return SUBCOMMANDS;
}

CommandText brimshow_text() {
    CommandText text{"",
                     "the tools of a DOS show of a picture and a scrolling text",
                     {"COMMAND [options] ...", "help COMMAND", "--version"},
                     "Makes, plays, shares, records and measures DOS shows: a 640 x 480 picture in 256 colours with "
                     "a text scrolling across a band of it, then a closing screen in text mode, each one .COM "
                     "program. 'brimshow COMMAND --help' tells more of each command, and so does its manual page, "
                     "brimshow-COMMAND(1).",
                     {{"version", 0, nullptr, "the version of brimshow, and its licence", nullptr}},
                     ""};
    for (const Subcommand& s : subcommands()) {
        const CommandText command = s.text();
        text.commands.push_back({command.name, command.summary});
    }
    return text;
}

const char* brimshow_version() { return BRIMSHOW_VERSION; }

}  // namespace brimshow
