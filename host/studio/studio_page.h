// The studio: one self-contained HTML page in which anyone makes a show from their
// own picture and text, plays it at once and downloads it. It carries the builder
// in WebAssembly (host/studio/, built with Emscripten), the parts of the page that
// `brimshow web` writes (its template and the DOSBox engine), and itself.
#pragma once

#include <string>

namespace brimshow {

// Whether this brimshow was built with the studio's WebAssembly builder.
bool studio_built();

// The page; empty when studio_built() is false.
std::string make_studio_page();

}  // namespace brimshow
