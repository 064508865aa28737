// What every command shares (host/common): the number parsers, the command tail, the
// .COM reader and the registry of temporaries that a stop signal empties.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/com_file.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/numbers.h"
#include "host/common/temporaries.h"
#include "tests/unit/folders.h"

extern char** environ;

namespace brimshow {
namespace {

// The three parsers get the same texts, so the table shows where they differ as well as what all
// of them refuse. A sign, a space or a trailing letter spoils the whole text; nothing is read up
// to the first bad character.
TEST(Numbers, TakeTheWholeTextOrNothing) {
    struct Case {
        const char* text;
        bool number, hex, seconds;  // taken by parse_number (0 to 99999), parse_hex (4 digits), parse_seconds
    };
    // "00012" is a number but no hex, as its five digits exceed the four allowed. "1e3" is hex,
    // because e is a digit there, but no count of seconds: exponents are refused. Zero is refused
    // as a time, and "100000" passes only as seconds, where the maximum is 1e6.
    const Case cases[] = {
        {"12", true, true, true},      {"0", true, true, false},       {"00012", true, false, true},
        {"1F", false, true, false},    {"+3", false, false, false},    {"-3", false, false, false},
        {" 3", false, false, false},   {"3 ", false, false, false},    {"", false, false, false},
        {"0.5", false, false, true},   {".5", false, false, false},    {"5.", false, false, false},
        {"1e3", false, true, false},   {"inf", false, false, false},   {"nan", false, false, false},
        {"0x1F", false, false, false}, {"100000", false, false, true}, {"12345678901234567890", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long number = -1;
        unsigned long hex = 0;
        double seconds = 0;
        EXPECT_EQ(parse_number(c.text, 0, 99999, number), c.number);
        EXPECT_EQ(parse_hex(c.text, 4, 0xFFFF, hex), c.hex);
        EXPECT_EQ(parse_seconds(c.text, 1e6, seconds), c.seconds);
    }
    long number = 0;
    unsigned long hex = 0;
    double seconds = 0;
    // The accepted values are checked as well, with other limits than in the table.
    EXPECT_TRUE(parse_number("42", 1, 100, number));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(parse_hex("fF", 2, 0xFF, hex));
    EXPECT_EQ(hex, 0xFFu);
    EXPECT_FALSE(parse_hex("100", 3, 0xFF, hex));  // past the maximum
    EXPECT_TRUE(parse_seconds("2.25", 10, seconds));
    EXPECT_EQ(seconds, 2.25);
    EXPECT_FALSE(parse_seconds("10.5", 10, seconds));
}

TEST(CommandTail, IsWhatDosTakesAndSaysWhereNot) {
    EXPECT_EQ(dos_tail({}), "");
    EXPECT_EQ(dos_tail({"-t8", "a b"}), " -t8 a b");
    std::string error;
    EXPECT_TRUE(check_dos_tail("", error));
    // 126 characters pass and 127 fail: DOS ends the tail with a carriage return, which takes the
    // last of the 127 bytes. The tilde (7Eh) is the highest character before DEL, so it also tests
    // that edge.
    EXPECT_TRUE(check_dos_tail(" " + std::string(125, '~'), error));
    EXPECT_FALSE(check_dos_tail(" " + std::string(126, 'x'), error));
    EXPECT_NE(error.find("127 bytes"), std::string::npos) << error;
    EXPECT_FALSE(check_dos_tail(" -t8\nECHO", error));
    // Characters are counted from 1 and the leading space counts: space, -, t, 8, then the line
    // break as the fifth.
    EXPECT_NE(error.find("a line break (0Ah), character 5"), std::string::npos) << error;
    // The length is given because a string built from the bare literal would end at the zero byte.
    EXPECT_FALSE(check_dos_tail(std::string(" a\0b", 4), error));
    EXPECT_NE(error.find("the control character 00h, character 3"), std::string::npos) << error;
    EXPECT_FALSE(check_dos_tail(" \x7F", error));
    EXPECT_NE(error.find("DEL (7Fh)"), std::string::npos) << error;
}

class InAFolder : public ::testing::Test {
protected:
    // Declared before folder_, because members are initialised in this order and folder_ copies
    // the path from it.
    ScratchFolder scratch_{"common_test_"};
    const std::string folder_ = scratch_.path();
};

TEST(DosNames, ADeviceIsADeviceWhateverItsExtensionAndCase) {
    struct Case {
        const char* name;
        const char* device;  // or nullptr for a file
    };
    const Case cases[] = {
        {"CON.COM", "CON"},
        {"con", "CON"},
        {"Nul.txt", "NUL"},
        {"aux.com", "AUX"},
        {"PRN.COM", "PRN"},
        {"COM1.COM", "COM1"},
        {"com9.exe", "COM9"},
        {"LPT1.COM", "LPT1"},
        {"lpt9", "LPT9"},
        {"CLOCK$.COM", "CLOCK$"},
        {"config$.com", "CONFIG$"},
        {"EMMXXXX0.COM", "EMMXXXX0"},
        {"XMSXXXX0.COM", "XMSXXXX0"},
        {"mscd001.com", "MSCD001"},
        // Only the whole part before the dot counts.
        {"CONSOLE.COM", nullptr},
        {"COM10.COM", nullptr},
        {"COM0.COM", nullptr},
        {"LPT.COM", nullptr},
        {"ACON.COM", nullptr},
        {"SHOW.COM", nullptr},
        {"CON_.COM", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DosDevice* device = dos_device_of(c.name);
        EXPECT_EQ(device == nullptr ? std::string("none") : device->name, c.device ? c.device : "none");
    }
}

TEST(DosNames, AProgramNameIsOneDosStartsAsTyped) {
    struct Case {
        const char* name;
        const char* problem;   // a part of the words, or "" for a name DOS starts
        const char* printed;   // the same for the closing screen's hint
        const char* proposed;  // what dos_program_name_from makes of it
    };
    const std::string seventy = std::string(70, 'L') + ".COM";
    const Case cases[] = {
        {"SHOW.COM", "", "", "SHOW.COM"},
        {"show.com", "", "", "SHOW.COM"},
        {"MY-SHOW1.Com", "", "", "MY-SHOW1.COM"},
        {"A$B.COM", "", "at its first \"$\"; DOS would take AB.COM", "AB.COM"},
        {"(1)~{}.COM", "", "", "1.COM"},
        {"CON.COM", "CON for the console, whatever follows the dot", "never runs; DOS would take SHOW.COM", "SHOW.COM"},
        {"lpt1.com", "LPT1 for a printer port", "LPT1", "SHOW.COM"},
        {"MASHA2024.COM", "at most 8 characters before the dot, and this one has 9; DOS would take MASHA202.COM",
         "this one has 9", "MASHA202.COM"},
        {"Masha birthday.COM", "not a space; DOS would take MASHABIR.COM", "not a space", "MASHABIR.COM"},
        {"\xC3\xA4.com", "not '\xC3\xA4'; DOS would take A.COM", "not '\xC3\xA4'", "A.COM"},
        {"Zo\xC3\xAB \xC5\x81\xC3\xB3"
         "d\xC5\xBA.com",
         "not '\xC3\xAB'; DOS would take ZOELODZ.COM", "not", "ZOELODZ.COM"},
        {"\xD0\x9C\xD0\x90\xD0\xA8\xD0\x90.COM", "not '\xD0\x9C'; DOS would take MASHA.COM", "A to Z", "MASHA.COM"},
        // Щ is four letters, Ь none; the eighth letter ends the name, mid-letter or not.
        {"\xD0\xA9\xD1\x83\xD0\xBA\xD0\xB0 \xD0\xB8 \xD1\x91\xD0\xB6.com", "not '\xD0\xA9'", "not", "SHCHUKAI.COM"},
        {"\xD0\xAC\xD0\xAA\xE4\xB8\xAD.COM", "not", "not", "SHOW.COM"},
        // Spelt in Latin letters, a device's name is no more a show's.
        {"\xD0\x9D\xD1\x83\xD0\xBB.COM", "not '\xD0\x9D'; DOS would take SHOW.COM", "not", "SHOW.COM"},
        {"A*B.COM", "not '*'", "not '*'", "AB.COM"},
        {"x.y.com", "one dot", "one dot", "XY.COM"},
        {".com", "no name before the .COM", "no name", "SHOW.COM"},
        {"SHOW.EXE", "only when that ends in .COM; DOS would take SHOWEXE.COM", ".COM", "SHOWEXE.COM"},
        {"SHOW", "ends in .COM", "ends in .COM", "SHOW.COM"},
        {"", "ends in .COM", "ends in .COM", "SHOW.COM"},
        {seventy.c_str(), "this one has 70", "has 70", "LLLLLLLL.COM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = dos_program_name_problem(c.name), printed = dos_printed_name_problem(c.name);
        if (*c.problem == 0) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
        if (*c.printed == 0) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        }
        EXPECT_EQ(dos_program_name_from(c.name), c.proposed);
        // What is proposed is always a name DOS starts and prints.
        EXPECT_EQ(dos_printed_name_problem(dos_program_name_from(c.name)), "");
    }
}

TEST_F(InAFolder, TheComReaderRefusesWhatNoDosLoads) {
    const std::string empty = folder_ + "/EMPTY.COM", large = folder_ + "/LARGE.COM", fifo = folder_ + "/F.COM",
                      good = folder_ + "/GOOD.COM";
    std::string error;
    ASSERT_TRUE(write_file_atomically(empty, {}, error)) << error;
    // One byte past the limit. 65280 is 65536 less 256: a .COM program shares its 64 KB segment
    // with the 256-byte prefix that DOS puts before it.
    ASSERT_TRUE(write_file_atomically(large, std::vector<uint8_t>(MAX_COM_BYTES + 1, 0x90), error)) << error;
    ASSERT_TRUE(write_file_atomically(good, std::vector<uint8_t>(MAX_COM_BYTES, 0x90), error)) << error;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> image;
    EXPECT_TRUE(read_com_file(good, image, error)) << error;
    EXPECT_EQ(image.size(), MAX_COM_BYTES);
    const std::pair<std::string, std::string> refused[] = {
        {empty, empty + ": the file is empty"},
        {large, large + ": 65281 bytes, more than the 65280 a .COM program may have"},
        {fifo, fifo + ": not a regular file"},  // at once: no writer is waited for
        {folder_, folder_ + ": is a folder, not a file"},
    };
    // The messages are compared whole, so each begins with the path exactly as it was passed in.
    for (const auto& [path, message] : refused) {
        EXPECT_FALSE(read_com_file(path, image, error)) << path;
        EXPECT_EQ(error, message);
    }
    // No file of this name was made, yet the complaint is about the name: the ending is checked
    // before the file is looked for.
    EXPECT_FALSE(read_show_file(folder_ + "/good.exe", image, error));
    EXPECT_NE(error.find("must end in .COM"), std::string::npos) << error;
    // ".COM" alone ends in .COM, but names nothing.
    EXPECT_FALSE(read_show_file(folder_ + "/.COM", image, error));
    EXPECT_NE(error.find("must end in .COM, after a name"), std::string::npos) << error;
}

// A child registers temporaries and is sent a stop signal; what it leaves is what the
// folder holds afterwards.
TEST_F(InAFolder, AStopSignalRemovesEveryRegisteredTemporary) {
    // Every kind of signal that ends a process: a stop, a hang-up, a closed pipe, a
    // user's signal, a limit, a real-time one, an abort.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGXFSZ, SIGRTMIN + 1, SIGABRT}) {
        SCOPED_TRACE(signal_number);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            handle_stop_signals();
            std::string sub = folder_ + "/work-XXXXXX", file = folder_ + "/.out.XXXXXX";
            if (!make_registered_folder(sub) || make_registered_temporary(file) < 0) _exit(3);
            const std::string inside = sub + "/SHOW.COM";
            if (!register_temporary(inside) || !write_file_atomically(inside, {1, 2, 3}, *new std::string)) _exit(4);
            // A written output, renamed into place, is no longer the registry's.
            if (!write_file_atomically(folder_ + "/kept", {1}, *new std::string)) _exit(5);
            raise(signal_number);
            _exit(6);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(folder_listing(folder_), std::vector<std::string>{"kept"});
        std::filesystem::remove(folder_ + "/kept");
    }
}

// What a process could not remove (it was killed) goes with the next temporary of the
// same kind; what a living process holds stays, and so do the user's files.
TEST_F(InAFolder, OrphanedTemporariesGoAndThoseOfTheLivingStay) {
    // A child makes a folder with a file in it and a file beside them, as play's drive
    // and a writer's temporary, says so, and then ends at once or waits for SIGKILL.
    auto leave_temporaries = [this](bool wait) {
        int ready[2];
        if (pipe(ready) != 0) return pid_t{-1};
        const pid_t child = fork();
        if (child == 0) {
            std::string folder = temporary_name(folder_, "brimshow-play-"), file = temporary_name(folder_, ".S.COM.");
            if (mkdtemp(folder.data()) == nullptr || mkstemp(file.data()) < 0) _exit(3);
            if (!write_file_atomically(folder + "/SHOW.COM", {1, 2, 3}, *new std::string)) _exit(4);
            if (write(ready[1], "x", 1) != 1) _exit(5);
            if (wait) pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        const bool made = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return made ? child : pid_t{-1};
    };
    // The living one first: the other's orphans would go with its temporaries.
    const pid_t living = leave_temporaries(true);
    ASSERT_GT(living, 0);
    std::ofstream(folder_ + "/.S.COM.XXXXXX") << "the user's own, which only looks like ours";
    const std::vector<std::string> kept = folder_listing(folder_);
    ASSERT_EQ(kept.size(), 3u);
    const pid_t gone = leave_temporaries(false);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    ASSERT_EQ(folder_listing(folder_).size(), 5u);

    // Each kind goes with the next temporary of its kind, named after this process.
    const std::string next = temporary_name(folder_, "brimshow-play-");
    EXPECT_EQ(next.rfind(folder_ + "/brimshow-play-" + std::to_string(getpid()) + "-", 0), 0u) << next;
    EXPECT_EQ(folder_listing(folder_).size(), 4u);
    temporary_name(folder_, ".S.COM.");
    EXPECT_EQ(folder_listing(folder_), kept);

    kill(living, SIGKILL);
    ASSERT_EQ(waitpid(living, nullptr, 0), living);
    temporary_name(folder_, "brimshow-play-");
    temporary_name(folder_, ".S.COM.");
    EXPECT_EQ(folder_listing(folder_), std::vector<std::string>{".S.COM.XXXXXX"});
}

// handle_stop_signals is not called here: the deferring object alone has to catch the first
// signal, which by default would end the process.
TEST_F(InAFolder, ADeferredSignalIsOnlyNotedAndASecondOneActsAtOnce) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string file = folder_ + "/.out.XXXXXX";
        {
            // While this object lives, a first signal only sets what stop_requested and
            // stop_signal report, and the registered file stays.
            StopSignalsDeferred deferred;
            if (make_registered_temporary(file) < 0) _exit(3);
            raise(SIGINT);
            if (!stop_requested() || stop_signal() != SIGINT) _exit(4);
            if (folder_listing(folder_).size() != 1) _exit(5);  // still there: the command cleans up
            // A second signal does not wait for the command.
            raise(SIGTERM);
            _exit(6);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    // SIGTERM and not SIGINT: it was the second signal that ended the child. The file must then
    // have gone on the signal's path, as no destructor ran.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(folder_listing(folder_), std::vector<std::string>{});
}

// A stop while a command waits for its child (play's DOSBox) ends the child, also when
// it lands before the wait has begun: the lost wake-up would wait for as long as the
// child lives, which here is until its own 30 s are up and it ends without a signal.
TEST(WaitForChild, PassesOnAStopWheneverItComes) {
    struct Case {
        const char* when;
        bool before_the_wait;
        const char* child;  // started as play starts DOSBox, with posix_spawn
    };
    const Case cases[] = {
        {"before the wait", true, "exec sleep 30"},
        {"from the child, whenever it comes", false, "kill -INT $PPID; exec sleep 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const pid_t command = fork();
        ASSERT_GE(command, 0);
        if (command == 0) {
            StopSignalsDeferred deferred;
            const char* argv[] = {"sh", "-c", c.child, nullptr};
            pid_t child = 0;
            if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) _exit(3);
            if (c.before_the_wait) raise(SIGINT);
            const int status = wait_for_child(child);
            if (!stop_requested()) _exit(4);
            _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(command, &status, 0), command);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "4: no stop noted; 5: the child ended otherwise than by SIGTERM";
    }
}

// abort() raises SIGABRT and, should the handler return, raises it again with its
// default action: deferring would leave the temporaries.
TEST_F(InAFolder, AnAbortIsNeverDeferred) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string file = folder_ + "/.out.XXXXXX";
        StopSignalsDeferred deferred;
        if (make_registered_temporary(file) < 0) _exit(3);
        struct rlimit no_core {};
        setrlimit(RLIMIT_CORE, &no_core);
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(folder_listing(folder_), std::vector<std::string>{});
}

}  // namespace
}  // namespace brimshow
