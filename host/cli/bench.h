// Side figures of brimshow bench that come from outside the emulator.
#pragma once

#include <string>

namespace brimshow {

// How long brimshow make takes for a show from a 4000 x 3000 photo, in words.
std::string time_make_of_a_photo();

}  // namespace brimshow
