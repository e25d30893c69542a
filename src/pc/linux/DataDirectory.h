// Where the data files live on Linux: the choice, made from the environment
// and the executable's location, and the creation of the per-user directory.
//
// The choice is a pure function of its inputs; the file-system questions it
// asks go through DataDirectoryProbe, so it can be tested without touching
// the disk and also as root (for whom every directory is writable).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pc::linux_machine {

struct DataDirectoryInputs {
    std::string hx16Dir;        // HX16_DIR; empty: not set
    std::string executableDir;  // the running program's directory, ends in '/'; empty: unknown
    std::string xdgDataHome;    // XDG_DATA_HOME; empty: not set
    std::string home;           // the user's home directory; empty: unknown
    // The directories of PATH, each resolved and ending in '/'.
    std::vector<std::string> pathDirectories;
};

struct DataDirectoryProbe {
    // The directory lets this user create files in it.
    std::function<bool(const std::string& directory)> writable;
    // A file of that name exists.
    std::function<bool(const std::string& path)> exists;

    // The real file system.
    static DataDirectoryProbe FileSystem();
};

enum class DataDirectorySource {
    Variable,        // HX16_DIR
    ProgramFolder,   // beside the executable
    UserDataFolder,  // $XDG_DATA_HOME/horologix16 or ~/.local/share/horologix16
};

struct DataDirectoryChoice {
    std::string path;  // ends in '/'
    DataDirectorySource source = DataDirectorySource::ProgramFolder;
};

// HX16_DIR when set; else the executable's directory when it is writable or
// already holds HX16.CAL, unless it is a directory of programs: one of the
// system's (/usr/bin and the like, whose contents belong to the package
// manager), any directory named bin or sbin (~/.local/bin, /opt/x/bin), or
// any directory on PATH; else $XDG_DATA_HOME/horologix16 when XDG_DATA_HOME is an
// absolute path; else ~/.local/share/horologix16. With no home directory
// known either, the executable's directory, as a last resort.
DataDirectoryChoice ChooseDataDirectory(const DataDirectoryInputs& inputs, const DataDirectoryProbe& probe);

// The inputs from this process's environment and executable.
DataDirectoryInputs DataDirectoryInputsFromEnvironment();

// The directory exists, is a directory and lets this user create files in
// it; else false, with "PATH: reason" (the path as given, without the
// trailing '/' that the choice adds).
bool UsableDataDirectory(const std::string& path, std::string& problem);

// What CreateDataDirectory would meet, only looked up: false, with the
// reason, when a part of the path is a file or the first missing part
// cannot be made in its parent.
bool CreatableDataDirectory(const std::string& path, std::string& problem);

// Creates the directory and any missing parents with mode 0700 (as the XDG
// base directory rules ask); an existing directory is left as it is. False,
// with the reason, when it cannot be made.
bool CreateDataDirectory(const std::string& path, std::string& problem);

}  // namespace pc::linux_machine
