// One self-contained HTML page that plays a DOS show: the page template of
// web/page.html with the show, its arguments, the machines and the DOSBox WebAssembly build of
// the npm package `emulators` filled in. It fetches nothing, so it plays when
// opened from disk and from any static host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/web/dos_session.h"  // dos_file_name

namespace brimshow {

struct WebShow {
    std::string title;             // shown in the page, e.g. the file's name
    std::string dos_name;          // the program's name on the DOS drive, 8.3
    std::vector<uint8_t> program;  // the .COM
    std::string tail;              // its command tail as DOS passes it, without any -tX,
                                   // as check_page_tail takes it
    int speed = 1;                 // the -tX the page starts with
    double mips = 0;               // the machine it starts as (0: the default machine)
    bool sound = false;            // the show has music: the engine's AdLib and speaker, and a sound button
};

// What the page is made of besides the show: our template, the engine's JavaScript
// and WebAssembly, and LAUNCH.COM, as they came.
struct WebPageParts {
    std::string_view page_template, emulators_js, dosbox_js, dosbox_wasm, launch_com;
};

// Whether DOS can take the tail at every speed the page offers: `tail` (without any
// -tX) and then -tX. When not, says why.
bool check_page_tail(const std::string& tail, std::string& error);

// Whether this brimshow carries the page's engine: the npm packages were there when it
// was built. Without it, make_web_page(show) makes no page.
bool web_built();

// The page, from the parts that brimshow carries inside itself.
std::string make_web_page(const WebShow& show);

// The page from parts given: the studio page carries them and fills them in itself.
std::string make_web_page(const WebShow& show, const WebPageParts& parts);

// Base64, as the page carries binary parts.
std::string base64(const uint8_t* data, size_t size);

// Script text to put inline: "</script" anywhere in it would end the element early.
std::string inline_script(std::string_view code);

}  // namespace brimshow
