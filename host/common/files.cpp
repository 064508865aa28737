#include "host/common/files.h"

#include "host/common/temporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace brimshow {

std::string size_problem(uint64_t size, size_t max_bytes, const char* what) {
    if (size <= max_bytes) return "";
    return std::to_string(size) + " bytes, more than the " + std::to_string(max_bytes) + " " + what + " may have";
}

bool read_file(const std::string& path, std::string& contents, std::string& error, size_t max_bytes, const char* what) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come;
    // a regular file reads the same either way.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": cannot open for reading: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + (S_ISDIR(info.st_mode) ? ": is a folder, not a file" : ": not a regular file");
        close(fd);
        return false;
    }
    if (const std::string problem = size_problem(static_cast<uint64_t>(info.st_size), max_bytes, what);
        !problem.empty()) {
        error = path + ": " + problem;
        close(fd);
        return false;
    }
    contents.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t got = read(fd, contents.data() + done, contents.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = path + ": read failed" + (got < 0 ? std::string(": ") + std::strerror(errno) : "");
            close(fd);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return true;
}

bool read_file_start(const std::string& path, size_t bytes, std::string& start) {
    start.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    start.resize(regular ? bytes : 0);
    size_t done = 0;
    while (done < start.size()) {
        const ssize_t got = read(fd, start.data() + done, start.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    start.resize(done);
    close(fd);
    return regular;
}

bool read_file_part(const std::string& path, uint64_t offset, size_t bytes, std::string& part, uint64_t& file_size) {
    part.clear();
    file_size = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && offset <= static_cast<uint64_t>(info.st_size) &&
                 bytes <= static_cast<uint64_t>(info.st_size) - offset;
    if (whole) {
        file_size = static_cast<uint64_t>(info.st_size);
        part.resize(bytes);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t got = pread(fd, part.data() + done, bytes - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        whole = done == bytes;
    }
    close(fd);
    return whole;
}

bool open_temporary_beside(const std::string& path, std::string& target, std::string& temporary, int& fd,
                           std::string& error) {
    // Through a link to what it names, so that the link itself survives.
    target = path;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr) {
            error = path + ": a link to nothing that can be written";
            return false;
        }
        target = resolved;
    }
    const bool exists = stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        error =
            path + (S_ISDIR(info.st_mode) ? ": is a folder" : ": not a regular file") + "; we write only regular files";
        return false;
    }
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    // ".NAME.", the process's tag and six random characters: one that a killed run of
    // ours left for this output goes now.
    temporary = temporary_name(folder, "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".");
    fd = make_registered_temporary(temporary);
    if (fd < 0) {
        error = path + ": cannot write in " + folder + ": " + std::strerror(errno);
        return false;
    }
    // A new file gets the permissions a new file would get; a replaced one keeps its own.
    mode_t mode = 0666;
    if (exists) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        error = path + ": cannot set the permissions of " + temporary + ": " + std::strerror(errno);
        close(fd);
        remove_temporary(temporary);
        return false;
    }
    return true;
}

void remove_temporary(const std::string& temporary) {
    unlink(temporary.c_str());
    forget_temporary(temporary);
}

bool put_in_place(const std::string& temporary, const std::string& target) {
    const bool renamed = rename(temporary.c_str(), target.c_str()) == 0;
    const int rename_errno = errno;
    if (renamed)
        forget_temporary(temporary);
    else
        remove_temporary(temporary);
    errno = rename_errno;
    return renamed;
}

bool can_write(const std::string& path, std::string& error) {
    std::string target, temporary;
    int fd = -1;
    if (!open_temporary_beside(path, target, temporary, fd, error)) return false;
    close(fd);
    remove_temporary(temporary);
    return true;
}

namespace {

// Writes all of `bytes` to `fd`, going on after a signal; false with errno set when
// the file takes no more.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::string target, temporary;
    int fd = -1;
    if (!open_temporary_beside(path, target, temporary, fd, error)) return false;
    const bool written = write_all(fd, bytes);
    const int write_errno = errno;
    if (close(fd) != 0 || !written) {
        remove_temporary(temporary);
        error = path + ": write failed" + (written ? "" : std::string(": ") + std::strerror(write_errno));
        return false;
    }
    if (!put_in_place(temporary, target)) {
        error = path + ": cannot put the file in place: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool write_together(std::vector<OutputFile>& outputs, std::string& error) {
    auto undo = [&] {
        for (OutputFile& o : outputs) {
            if (!o.temporary.empty()) remove_temporary(o.temporary);
            if (!o.backup.empty()) remove_temporary(o.backup);
        }
    };
    for (OutputFile& o : outputs) {
        int fd = -1;
        if (!open_temporary_beside(o.path, o.target, o.temporary, fd, error)) {
            o.temporary.clear();
            undo();
            return false;
        }
        const bool written = write_all(fd, o.bytes);
        const int write_errno = errno;
        if (close(fd) != 0 || !written) {
            error = o.path + ": write failed: " + std::strerror(written ? errno : write_errno);
            undo();
            return false;
        }
    }
    StopSignalsDeferred deferred;
    for (size_t i = 0; i < outputs.size(); ++i) {
        OutputFile& o = outputs[i];
        if (i + 1 < outputs.size() && access(o.target.c_str(), F_OK) == 0) {
            o.backup = o.temporary + ".old";
            if (!register_temporary(o.backup) || link(o.target.c_str(), o.backup.c_str()) != 0) {
                error =
                    o.path + ": cannot keep the file it replaces until the others are written: " + std::strerror(errno);
                forget_temporary(o.backup);
                o.backup.clear();
                undo();
                return false;
            }
        }
        if (!put_in_place(o.temporary, o.target)) {
            error = o.path + ": cannot put the file in place: " + std::strerror(errno);
            o.temporary.clear();
            for (size_t j = 0; j < i; ++j) {
                OutputFile& done = outputs[j];
                if (done.backup.empty()) {
                    unlink(done.target.c_str());
                } else if (rename(done.backup.c_str(), done.target.c_str()) == 0) {
                    forget_temporary(done.backup);
                    done.backup.clear();
                }
            }
            undo();
            return false;
        }
        o.temporary.clear();
    }
    undo();  // the backups
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool same_output(const std::string& a, const std::string& b) {
    if (same_file(a, b)) return true;
    std::error_code ec_a, ec_b;
    const std::filesystem::path place_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec_a), ec_a);
    const std::filesystem::path place_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec_b), ec_b);
    return !ec_a && !ec_b && place_a == place_b;
}

}  // namespace brimshow
