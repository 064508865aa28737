// The benchmark's figure for the studio: the time the builder in WebAssembly takes,
// on one core under Node (the JavaScript engine of the browsers the page is made
// for), for the show that brimshow make's figure times, and whether the two .COMs
// are the same.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/bench.h"
#include "host/common/files.h"
#include "host/common/temporaries.h"

extern char** environ;
namespace brimshow {

namespace {

// Makes the show twice, as the page does when a person changes something: the first
// time includes the engine's warming up to the code, the second is the steady cost.
const char SCRIPT[] = R"(
const fs = require("fs");
const [builder, photo, text, out] = process.argv.slice(1);
require(builder)().then((b) => {
    const options = { picture: fs.readFileSync(photo), pictureName: "photo.jpg", text: fs.readFileSync(text),
                      programName: "PHOTO.COM" };
    const times = [];
    let result = null;
    for (let i = 0; i < 2; ++i) {
        const started = performance.now();
        result = b.make(options);
        times.push((performance.now() - started) / 1000);
        if (!result.ok) { console.error(result.error); process.exit(1); }
    }
    fs.writeFileSync(out, result.com);
    console.log(times.map((t) => t.toFixed(2)).join(" "));
});
)";

// Runs `args` on one core, its standard output into `output`; the exit status.
int run_on_one_core(std::vector<std::string> args, const std::string& output) {
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&files);
    sched_setaffinity(0, sizeof all, &all);
    return status;
}

}  // namespace

std::string time_studio_make_of_a_photo(const std::string& builder_js, const std::string& picture) {
    if (access(builder_js.c_str(), R_OK) != 0) return "not measured (" + builder_js + " cannot be read)";
    // The folder and what goes in it are temporaries, which a stop signal removes.
    std::string dir = temporary_name(temporary_folder_base(), "brimshow-bench-");
    if (!make_registered_folder(dir)) return "not measured (no temporary folder)";
    const std::string photo = dir + "/photo.jpg", text = dir + "/text.txt", page_com = dir + "/page.com",
                      native_com = dir + "/PHOTO.COM", times = dir + "/times.txt", native_out = dir + "/make.txt";
    for (const std::string& file : {photo, text, page_com, native_com, times, native_out}) register_temporary(file);
    std::string error, result;
    const std::string jpeg = photo_jpeg(picture, 4000, 3000, error);
    const std::string words = "A SHOW FROM A PHOTO OF 4000 X 3000 PIXELS, MADE IN ONE STEP.";
    if (jpeg.empty()) {
        result = "not measured (" + error + ")";
    } else if (!write_file_atomically(photo, std::vector<uint8_t>(jpeg.begin(), jpeg.end()), error) ||
               !write_file_atomically(text, std::vector<uint8_t>(words.begin(), words.end()), error)) {
        result = "not measured (cannot write the photo)";
    } else if (run_on_one_core(
                   {"node", "-e", SCRIPT, std::filesystem::absolute(builder_js).string(), photo, text, page_com},
                   times) != 0) {
        result = "not measured (node or the builder failed)";
    } else if (run_on_one_core({"/proc/self/exe", "make", "--picture", photo, "--text", text, "-o", native_com},
                               native_out) != 0) {
        result = "not measured (brimshow make failed)";
    } else {
        std::string figures, a, b;
        read_file(times, figures, error);
        while (!figures.empty() && figures.back() == '\n') figures.pop_back();
        const size_t space = figures.find(' ');
        const bool same = read_file(page_com, a, error) && read_file(native_com, b, error) && a == b;
        result = figures.substr(0, space) + " s on one core under Node the first time, " + figures.substr(space + 1) +
                 " s again; " + (same ? "the same .COM as brimshow make's" : "A .COM OTHER THAN BRIMSHOW MAKE'S");
    }
    for (const std::string& file : {photo, text, page_com, native_com, times, native_out}) {
        std::remove(file.c_str());
        forget_temporary(file);
    }
    rmdir(dir.c_str());
    forget_temporary(dir);
    return result;
}

}  // namespace brimshow
