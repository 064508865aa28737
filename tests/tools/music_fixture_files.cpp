// Writes the small AdLib files the C++ tests make (music_fixtures.h) into a folder,
// for the tests in other languages: scale.imf and song.hsc.
//
//   music_fixture_files DIR
#include <cstdio>
#include <string>

#include "tests/unit/music_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: music_fixture_files DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    brimshow::music::testing::write_bytes(dir + "/scale.imf", brimshow::music::testing::imf_file(40));
    brimshow::music::testing::write_bytes(dir + "/song.hsc", brimshow::music::testing::hsc_file());
    return 0;
}
