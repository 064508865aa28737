// The benchmark's figure for brimshow make: the time it takes, on one core, for a
// show from a 4000 x 3000 photo-like JPEG made on the spot.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/bench.h"
#include "host/common/files.h"
#include "host/common/temporaries.h"

extern char** environ;
namespace brimshow {

namespace {

void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Smooth gradients under discs of colour and a fine grain, as a photo would have.
std::string photo_like_jpeg(int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const int grain = static_cast<int>(next() >> 28) - 8;
            p[0] = static_cast<uint8_t>(std::clamp(120 + 100 * std::sin(6 * u + 2 * v) + grain, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(100 + 90 * std::cos(5 * v - 3 * u) + grain, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(140 + 80 * std::sin(9 * u * v) + grain, 0.0, 255.0));
        }
    }
    std::string jpeg;
    stbi_write_jpg_to_func(append_bytes, &jpeg, width, height, 3, rgb.data(), 90);
    return jpeg;
}

}  // namespace

std::string time_make_of_a_photo() {
    // The folder and what goes in it are temporaries, which a stop signal removes.
    std::string folder = temporary_folder_base() + "/brimshow-bench-XXXXXX";
    if (!make_registered_folder(folder)) return "not measured (no temporary folder)";
    const std::string photo = folder + "/photo.jpg", text = folder + "/text.txt", show = folder + "/PHOTO.COM";
    for (const std::string& file : {photo, text, show}) register_temporary(file);
    std::string error;
    const std::string jpeg = photo_like_jpeg(4000, 3000);
    const std::string words = "A SHOW FROM A PHOTO OF 4000 X 3000 PIXELS, MADE IN ONE STEP.";
    std::string result = "not measured (cannot write the photo)";
    if (write_file_atomically(photo, std::vector<uint8_t>(jpeg.begin(), jpeg.end()), error) &&
        write_file_atomically(text, std::vector<uint8_t>(words.begin(), words.end()), error)) {
        // The child runs on one core from its start, as the quantiser's threads are
        // counted when the program loads.
        cpu_set_t all, one;
        sched_getaffinity(0, sizeof all, &all);
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
        std::string self = "/proc/self/exe";
        std::vector<std::string> args = {"brimshow", "make", "--picture", photo, "--text", text, "-o", show};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        const auto started = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv.data(), environ) == 0) status = wait_for_child(pid);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        posix_spawn_file_actions_destroy(&quiet);
        sched_setaffinity(0, sizeof all, &all);
        struct stat made {};
        if (status == 0 && stat(show.c_str(), &made) == 0) {
            char line[160];
            std::snprintf(line, sizeof line, "%.2f s on one core, the whole command (%zu-byte JPEG in, %lld-byte show out)",
                          seconds, jpeg.size(), static_cast<long long>(made.st_size));
            result = line;
        } else {
            result = "not measured (brimshow make failed)";
        }
    }
    for (const std::string& file : {photo, text, show}) {
        std::remove(file.c_str());
        forget_temporary(file);
    }
    rmdir(folder.c_str());
    forget_temporary(folder);
    return result;
}

}  // namespace brimshow
