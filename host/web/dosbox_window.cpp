#include "host/web/dosbox_window.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/com_file.h"
#include "host/common/files.h"
#include "host/common/temporaries.h"
#include "host/web/dos_session.h"

extern char** environ;

namespace brimshow {

namespace {

// What DOSBox said when it gave up: the words after "Exit to error: " in what it
// printed, or nothing. DOSBox 0.74 says so and still exits with 0 (when SDL finds no
// display, say), so its exit code alone would pass the play for a success.
std::string dosbox_fault(const std::string& printed) {
    std::ifstream in(printed);
    constexpr std::string_view SAID = "Exit to error: ";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(SAID);
        if (at == std::string::npos) continue;
        std::string fault = line.substr(at + SAID.size());
        while (!fault.empty() && (fault.back() == '\r' || fault.back() == ' ')) fault.pop_back();
        return fault.empty() ? "an error it did not name" : fault;
    }
    return "";
}

// Whether DOSBox printed these words on a line.
bool dosbox_said(const std::string& printed, std::string_view words) {
    std::ifstream in(printed);
    for (std::string line; std::getline(in, line);) {
        if (line.find(words) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

bool play_in_dosbox_window(const WindowRequest& request, const std::function<void()>& starting, std::string& error) {
    namespace fs = std::filesystem;
    const auto refuse = [&error](std::string why) {
        error = std::move(why);
        return false;
    };
    std::vector<uint8_t> program, then_program;
    if (!read_com_file(request.com, program, error)) return false;
    if (!request.then.empty() && !read_com_file(request.then, then_program, error)) return false;
    std::error_code ec;
    fs::path folder;
    std::vector<std::string> registered;
    const bool temporary = request.drive.empty();
    if (temporary) {
        // A folder of our own for DOSBox's drive C:, in the registry of temporaries, so
        // that it goes however the play ends.
        std::string folder_name = temporary_name(temporary_folder_base(), "brimshow-play-");
        if (!make_registered_folder(folder_name)) {
            return refuse("cannot make a folder for DOSBox in " + fs::path(folder_name).parent_path().string());
        }
        folder = folder_name;
        registered.push_back(folder_name);
    } else {
        folder = fs::absolute(request.drive, ec);
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder) || !fs::is_empty(folder, ec)) {
            return refuse(request.drive + ": --drive needs a new or empty folder");
        }
    }
    auto clean_up = [&] {
        if (!temporary) return;
        fs::remove_all(folder, ec);
        for (auto at = registered.rbegin(); at != registered.rend(); ++at) forget_temporary(*at);
    };
    auto done = [&](bool played) {
        clean_up();
        return played;
    };
    // DOSBox reads the folder's name from its own configuration, between quotes.
    if (folder.string().find_first_of("\"\n") != std::string::npos) {
        return done(
            refuse(folder.string() + ": DOSBox cannot mount a folder whose name holds a quote or a line break"));
    }
    // The show keeps its own name in the root, where it cannot meet our files in BRIM\.
    const std::string dos_name = dos_file_name(fs::path(request.com).filename().string());
    const std::string then_name = request.then.empty() ? "" : dos_file_name(fs::path(request.then).filename().string());
    const fs::path ours = folder / LAUNCH_FOLDER;
    const fs::path conf_path = ours / "DOSBOX.CNF";  // beside our own files, out of the show's way
    const std::string then = then_name.empty() ? "" : std::string(LAUNCH_FOLDER) + "\\" + then_name;
    const std::string conf = dosbox_conf(Dosbox::WINDOW, request.mips, folder.string(), then, request.sound);
    // Each file of a temporary drive is registered before it exists, so that a stop
    // signal removes it with the folder.
    auto put = [&](const fs::path& path, const std::vector<uint8_t>& bytes) {
        if (temporary) {
            registered.push_back(path.string());
            if (!register_temporary(path.string())) {
                error = path.string() + ": too many temporaries to keep track of";
                return false;
            }
        }
        return write_file_atomically(path.string(), bytes, error);
    };
    if (!put(folder / dos_name, program)) return done(refuse(request.com + ": cannot copy it for DOSBox: " + error));
    if (temporary) {
        registered.push_back(ours.string());
        if (!register_temporary(ours.string())) return done(refuse(ours.string() + ": too many temporaries"));
    }
    fs::create_directory(ours, ec);
    if (!put(ours / LAUNCH_NAME, launch_program()) ||
        !put(ours / RUN_DATA_NAME, run_data("C:\\" + dos_name, request.tail)) ||
        (!then_name.empty() && !put(ours / then_name, then_program)) ||
        !put(conf_path, std::vector<uint8_t>(conf.begin(), conf.end()))) {
        return done(false);
    }
    // What DOSBox prints goes to a file beside our own, where its words when it gives up
    // are looked for once it has ended.
    const std::string printed = (ours / "DOSBOX.OUT").string();
    if (temporary) {
        registered.push_back(printed);
        if (!register_temporary(printed)) return done(refuse(printed + ": too many temporaries"));
    }
    starting();
    std::vector<std::string> args = {"dosbox", "-conf", conf_path.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The window is X's: without it SDL 1.2 would fall back to drawing in the
    // terminal. A driver the person chose is theirs.
    std::string x11 = "SDL_VIDEODRIVER=x11";
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) environment.push_back(x11.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t outputs;
    posix_spawn_file_actions_init(&outputs);
    posix_spawn_file_actions_addopen(&outputs, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&outputs, 1, 2);
    pid_t pid = 0;
    int status = 0;
    // Ctrl-C and the other stop signals end DOSBox and then us, once its folder is
    // gone; DOSBox may write into the folder, so it is removed whole.
    StopSignalsDeferred deferred;
    const bool started = posix_spawnp(&pid, "dosbox", &outputs, nullptr, argv.data(), environment.data()) == 0;
    posix_spawn_file_actions_destroy(&outputs);
    // A stop ends DOSBox too; its folder goes once it has.
    if (started) status = wait_for_child(pid);
    const std::string fault = started ? dosbox_fault(printed) : "";
    // Its messages are not shown, but this one a person would want to know.
    const bool silent = started && request.sound && dosbox_said(printed, "nosound mode");
    clean_up();
    if (!started) return refuse("cannot start dosbox");
    if (stop_requested()) return refuse("stopped");
    if (!fault.empty()) {
        const char* display = std::getenv("DISPLAY");
        return refuse("DOSBox could not play the show: " + fault + " (on the display " +
                      (display != nullptr ? display : "") + "; --headless plays it in our emulator)");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (silent) std::printf("Note: DOSBox found no sound device, so the show's music was not heard.\n");
        return true;
    }
    error = WIFEXITED(status) ? "DOSBox ended with an error (exit code " + std::to_string(WEXITSTATUS(status)) + ")"
                              : "DOSBox ended with an error";
    return false;
}

}  // namespace brimshow
