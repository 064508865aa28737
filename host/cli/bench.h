// Side figures of brimshow bench that come from outside the emulator.
#pragma once

#include <string>

namespace brimshow {

// A photo-like JPEG made on the spot: smooth gradients under discs of colour and a
// fine grain.
std::string photo_like_jpeg(int width, int height);

// How long the studio's WebAssembly builder (`builder_js`, run by Node on one core)
// takes for the same show, and whether its .COM is brimshow make's, in words.
std::string time_studio_make_of_a_photo(const std::string& builder_js);

// How long brimshow make takes for a show from a 4000 x 3000 photo, in words.
std::string time_make_of_a_photo();

}  // namespace brimshow
