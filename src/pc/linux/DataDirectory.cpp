// The data directory's choice and the creation of the per-user directory.
#include "pc/linux/DataDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace pc::linux_machine {

namespace {

// An empty path stays empty, so an unknown directory cannot turn into "/", the root; "/opt/hx"
// becomes "/opt/hx/" and a path that already ends in a slash is unchanged.
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Directories that hold installed programs. A data file there would be
// written as root only, outlive the package and then be found by every
// other user's run; one in ~/.local/bin, where `cmake --install --prefix
// ~/.local` puts the program, would mix records with programs. None of them
// counts as the program's own folder.
bool ProgramDirectory(const std::string& directory, const std::vector<std::string>& pathDirectories) {
    static const char* const kSystem[] = {
        "/bin/",       "/sbin/",          "/usr/bin/",        "/usr/sbin/",
        "/usr/games/", "/usr/local/bin/", "/usr/local/sbin/", "/usr/local/games/",
    };
    for (const char* system : kSystem) {
        if (directory == system) return true;
    }
    for (const char* name : {"/bin/", "/sbin/"}) {
        const std::string ending(name);
        if (directory.size() >= ending.size() &&
            directory.compare(directory.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    for (const std::string& onPath : pathDirectories) {
        if (directory == onPath) return true;
    }
    return false;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string ExecutableDirectory() {
    char path[4096];
    // readlink adds no terminating null, so the text is built from the count it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return std::string();
    // The slash is kept: "/opt/hx/hx16" gives "/opt/hx/".
    return text.substr(0, slash + 1);
}

// Each directory of PATH as the kernel names it (symbolic links resolved,
// as /proc/self/exe gives the program's own), so that /bin on a merged /usr
// is /usr/bin. An empty entry is the current directory, as the shell reads
// it; one that does not exist is left out.
std::vector<std::string> PathDirectories() {
    std::vector<std::string> directories;
    const std::string path = Environment("PATH");
    if (path.empty()) return directories;
    std::string entry;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != ':') {
            entry.push_back(path[i]);
            continue;
        }
        if (char* resolved = ::realpath(entry.empty() ? "." : entry.c_str(), nullptr)) {
            directories.push_back(WithSlash(resolved));
            std::free(resolved);
        }
        entry.clear();
    }
    return directories;
}

// HOME, else the password database's entry for this user.
std::string HomeDirectory() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, hence both tests. pw_dir
    // points into buffer, so it is copied before buffer goes out of scope.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

}  // namespace

DataDirectoryProbe DataDirectoryProbe::FileSystem() {
    return DataDirectoryProbe{
        [](const std::string& directory) {
            // Creating a file takes search permission as well as write permission on the
            // directory. AT_EACCESS asks for the effective user, the one a later open is judged
            // by.
            return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
        },
        [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; },
    };
}

DataDirectoryChoice ChooseDataDirectory(const DataDirectoryInputs& inputs, const DataDirectoryProbe& probe) {
    if (!inputs.hx16Dir.empty()) return {WithSlash(inputs.hx16Dir), DataDirectorySource::Variable};
    const std::string program = WithSlash(inputs.executableDir);
    if (!program.empty() && !ProgramDirectory(program, inputs.pathDirectories) &&
        (probe.writable(program) || probe.exists(program + "HX16.CAL"))) {
        return {program, DataDirectorySource::ProgramFolder};
    }
    // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG base
    // directory rules say.
    if (!inputs.xdgDataHome.empty() && inputs.xdgDataHome.front() == '/') {
        return {WithSlash(inputs.xdgDataHome) + "horologix16/", DataDirectorySource::UserDataFolder};
    }
    if (!inputs.home.empty()) {
        return {WithSlash(inputs.home) + ".local/share/horologix16/", DataDirectorySource::UserDataFolder};
    }
    return {program, DataDirectorySource::ProgramFolder};
}

DataDirectoryInputs DataDirectoryInputsFromEnvironment() {
    return DataDirectoryInputs{Environment("HX16_DIR"), ExecutableDirectory(), Environment("XDG_DATA_HOME"),
                               HomeDirectory(), PathDirectories()};
}

bool UsableDataDirectory(const std::string& path, std::string& problem) {
    std::string shown = path;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    struct stat status {};
    int error = 0;
    // Each failed call's errno is saved at once, before another call can change it. A path that is
    // no directory makes no call fail, so ENOTDIR is set by hand.
    if (::stat(path.c_str(), &status) != 0) {
        error = errno;
    } else if (!S_ISDIR(status.st_mode)) {
        error = ENOTDIR;
    } else if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        error = errno;
    }
    if (error == 0) return true;
    problem = shown + ": " + std::strerror(error);
    return false;
}

bool CreatableDataDirectory(const std::string& path, std::string& problem) {
    std::string parent = "/";
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = end == std::string::npos ? path : path.substr(0, end);
        struct stat status {};
        if (::stat(prefix.c_str(), &status) != 0) {
            int error = errno;
            // The first missing part: made in its parent, if the parent lets it.
            if (error == ENOENT) {
                if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
                error = errno;
            }
            problem = prefix + ": " + std::strerror(error);
            return false;
        }
        const bool last = end == std::string::npos || end + 1 >= path.size();
        // A file in the middle of the path fails the next part's look-up
        // (ENOTDIR), as it would fail its creation.
        if (last) {
            if (S_ISDIR(status.st_mode)) return true;
            problem = path + ": " + std::strerror(ENOTDIR);
            return false;
        }
        parent = prefix;
    }
}

bool CreateDataDirectory(const std::string& path, std::string& problem) {
    // Every prefix ending before a '/', then the whole path.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = end == std::string::npos ? path : path.substr(0, end);
        // EEXIST is accepted because parents usually exist already.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = prefix + ": " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos || end + 1 >= path.size()) break;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the result is checked to
    // be a directory.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        problem = path + ": " + std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

}  // namespace pc::linux_machine
