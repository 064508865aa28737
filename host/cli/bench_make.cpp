// The benchmark's figure for brimshow make: the time it takes for a show from a
// 4000 x 3000 JPEG photo made on the spot, the whole command, with the processor
// time of all its threads beside it, the median of three runs.
#include <fcntl.h>
#include <spawn.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

}  // namespace

// A real photo scaled to the size a phone takes, with a fine grain as a camera's
// sensor gives: rich enough that it must be fitted to its room, as every photo is.
std::string photo_jpeg(const std::string& path, int width, int height, std::string& error) {
    std::string file;
    if (!read_file(path, file, error)) return {};
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> small(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()), &w, &h,
                              &channels, 3),
        stbi_image_free);
    if (!small) {
        error = path + ": " + stbi_failure_reason();
        return {};
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    stbir_resize_uint8_srgb(small.get(), w, h, 0, rgb.data(), width, height, 0, 3, STBIR_ALPHA_CHANNEL_NONE, 0);
    uint32_t seed = 12345;
    for (uint8_t& c : rgb) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<uint8_t>(std::clamp(static_cast<int>(c) + static_cast<int>(seed >> 28) - 8, 0, 255));
    }
    std::string jpeg;
    stbi_write_jpg_to_func(append_bytes, &jpeg, width, height, 3, rgb.data(), 90);
    return jpeg;
}

std::string time_make_of_a_photo(const std::string& picture) {
    // The folder and what goes in it are temporaries, which a stop signal removes.
    std::string folder = temporary_name(temporary_folder_base(), "brimshow-bench-");
    if (!make_registered_folder(folder)) return "not measured (no temporary folder)";
    const std::string photo = folder + "/photo.jpg", text = folder + "/text.txt", show = folder + "/PHOTO.COM";
    for (const std::string& file : {photo, text, show}) register_temporary(file);
    std::string error;
    const std::string jpeg = photo_jpeg(picture, 4000, 3000, error);
    const std::string words = "A SHOW FROM A PHOTO OF 4000 X 3000 PIXELS, MADE IN ONE STEP.";
    std::string result = jpeg.empty() ? "not measured (" + error + ")" : "not measured (cannot write the photo)";
    if (!jpeg.empty() && write_file_atomically(photo, std::vector<uint8_t>(jpeg.begin(), jpeg.end()), error) &&
        write_file_atomically(text, std::vector<uint8_t>(words.begin(), words.end()), error)) {
        std::string self = "/proc/self/exe";
        std::vector<std::string> args = {"brimshow", "make", "--picture", photo, "--text", text, "-o", show};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::pair<double, double>> runs;  // wall, processor
        bool made_all = true;
        for (int run = 0; run < 3 && made_all; ++run) {
            const auto started = std::chrono::steady_clock::now();
            pid_t pid = 0;
            int status = -1;
            rusage usage{};
            if (posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv.data(), environ) == 0)
                wait4(pid, &status, 0, &usage);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            made_all = status == 0;
            runs.emplace_back(seconds, processor);
        }
        posix_spawn_file_actions_destroy(&quiet);
        struct stat made {};
        if (made_all && stat(show.c_str(), &made) == 0) {
            std::sort(runs.begin(), runs.end());
            char line[200];
            std::snprintf(line, sizeof line,
                          "%.2f s, the whole command, %.2f s of processor time on %d cores (%zu-byte JPEG in, "
                          "%lld-byte show out)",
                          runs[1].first, runs[1].second, static_cast<int>(std::thread::hardware_concurrency()),
                          jpeg.size(), static_cast<long long>(made.st_size));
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
