// The checks every command makes on its outputs before any work starts: no output may be an
// input (the same file by device and inode, through a symlink or a hard link, or the same
// canonical path when it does not exist yet) or another output of the same run, and every
// output's folder must exist and be writable.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hdri_lights {

/// One file a command will write, and the option that asked for it (for messages).
struct PlannedOutput {
    std::string option;  // "--output"; for batch the option that asked for the kind of file
    std::string path;
};

/// A file as the file system knows it: the same file under every name, link or path.
struct FileKey {
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::filesystem::path canonical;  // symlinks resolved, for files that do not exist yet

    static FileKey Of(const std::string& path);
    bool SameFile(const FileKey& other) const;
};

/// The identities of the input files, for comparison with outputs.
class InputSet {
public:
    void Add(const std::string& path);

    /// The input that `path` is (as given), or "" when it is none of them.
    std::string Match(const std::string& path) const;

private:
    std::map<std::pair<unsigned long long, unsigned long long>, std::string> byInode_;
    std::map<std::filesystem::path, std::string> byCanonicalPath_;
};

/// Throws UsageError when an output is one of `inputs` or two outputs name one file.
void RefuseOutputsOverInputs(const InputSet& inputs, const std::vector<PlannedOutput>& outputs);

/// Why nothing can be written into `folder` ("" when it can): it does not exist, is not a
/// folder or is not writable (the system's words for it).
std::string WhyFolderNotWritable(const std::filesystem::path& folder);

/// Throws RunError "PATH: cannot write the file (REASON)" when the folder of `path` does not
/// exist, is not a folder or is not writable, or `path` itself is a folder, a pipe or a device.
void RequireWritable(const std::string& path);

}  // namespace hdri_lights
