// Writing the tool's outputs without ever leaving a partial file behind.
#pragma once

#include <string>
#include <string_view>

namespace hdri_lights {

/// Marks a write into `target` as in progress: while it lives, an interruption removes every
/// file beside `target` named "<target's file name>.tmp-*", the names that the tool's and the
/// image library's writers give their temporary files.
class WriteInProgress {
public:
    explicit WriteInProgress(std::string target);
    WriteInProgress(const WriteInProgress&) = delete;
    WriteInProgress& operator=(const WriteInProgress&) = delete;
    ~WriteInProgress();

private:
    std::string target_;
};

/// Removes the temporary files of every write in progress and lets no write start or end
/// after it: for a process about to exit on a signal.
void StopWritesAndRemoveTheirTemporaries();

/// Throws RunError "PATH: cannot write the file (not a regular file ...)" when `path` names a
/// named pipe, a device or a socket: a new file renamed over it would replace it.
void RequireReplaceable(const std::string& path);

/// Writes `content` to a temporary file beside `path` and renames it into place, so that a
/// failed write leaves no partial file and an existing file intact. Throws RunError.
void WriteFileAtomically(const std::string& path, std::string_view content);

/// A new name beside `path` for a temporary file: "<path>.tmp-<process>-<tag>-<count>", unique
/// among the tool's threads and among processes.
std::string TemporaryPathBeside(const std::string& path);

/// Writes `text` to standard output and flushes it. Throws RunError when that fails (a closed
/// pipe, a full disk).
void WriteStandardOutput(std::string_view text);

/// Writes `text` to standard error and flushes it. Throws RunError when that fails.
void WriteStandardError(std::string_view text);

/// The lower-cased extension of `path`, dot included ("" when it has none).
std::string LowerExtension(const std::string& path);

}  // namespace hdri_lights
