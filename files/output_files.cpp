/*
 * Writes output so that a reader finds the old file or the complete new one: the content goes to a
 * temporary beside the target, which is then renamed over it. Each such write registers its target
 * in a process-wide set guarded by one mutex. On an interruption,
 * StopWritesAndRemoveTheirTemporaries takes that mutex for good and deletes the temporaries of the
 * registered targets. The remaining functions write to the standard streams and normalise
 * extensions.
 */
#include "files/output_files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "files/durable_rename.h"
#include "files/process_liveness.h"
#include "files/run_errors.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

namespace {

// Unique among the tool's own threads by the counter and among processes by the random
// part, so that parallel runs writing into one directory never share a temporary file. The
// name begins with the process's number, by which a later run tells the temporaries of a
// killed writer from those of a live one.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    // Drawn once per process, while the counter moves on with each call: out.json may give
    // out.json.tmp-4242-98765-0, then the same name ending in -1.
    static const unsigned processTag = std::random_device{}();
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + std::to_string(ThisProcessNumber()) + "-" + std::to_string(processTag) +
                 "-" + std::to_string(counter++);
    return temporary;
}

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// A multiset, so that two simultaneous writes to one target count twice and the end of one leaves
// the other registered. Use it only with RegistryMutex held.
std::multiset<std::string>& WritesInProgress() {
    static std::multiset<std::string> targets;
    return targets;
}

void RemoveTemporariesOf(const std::string& target) {
    const std::filesystem::path path = PathFromUtf8(target);
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string prefix = Utf8FromPath(path.filename()) + ".tmp-";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (Utf8FromPath(it->path().filename()).rfind(prefix, 0) == 0) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace

WriteInProgress::WriteInProgress(std::string target) : target_(std::move(target)) {
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    WritesInProgress().insert(target_);
}

WriteInProgress::~WriteInProgress() {
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto found = WritesInProgress().find(target_);
    if (found != WritesInProgress().end()) {
        // Erases through the iterator to drop a single entry; erasing by value would drop every
        // write to this target.
        WritesInProgress().erase(found);
    }
}

// Since the mutex stays locked, the constructor and destructor of WriteInProgress block from here
// on. Call it once at most, and never with the mutex already held.
void StopWritesAndRemoveTheirTemporaries() {
    RegistryMutex().lock();  // kept: the process exits next
    for (const std::string& target : WritesInProgress()) {
        RemoveTemporariesOf(target);
    }
}

std::string TemporaryPathBeside(const std::string& path) {
    return Utf8FromPath(TemporaryBeside(PathFromUtf8(path)));
}

// A missing path passes, as does a directory or a path whose status cannot be read. Links are
// followed, so a link to a device is refused.
void RequireReplaceable(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        throw RunError(path +
                       ": cannot write the file (not a regular file: a pipe or a device, which "
                       "the new file would replace)");
    }
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
    RequireReplaceable(path);
    // Registered before the temporary exists and released after it is renamed or removed, so an
    // interruption at any point between can find it.
    const WriteInProgress inProgress(path);
    const std::filesystem::path target = PathFromUtf8(path);
    const std::filesystem::path temporary = TemporaryBeside(target);
    bool written = false;
    std::string reason;
    {
        // Cleared so that an error left by an earlier call is not reported as the reason for this
        // one.
        errno = 0;
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            reason = errno != 0 ? std::strerror(errno) : "cannot create it";
        } else {
            file.write(content.data(), static_cast<std::streamsize>(content.size()));
            // Closing flushes the buffer, so a full disk may show only here; the state is
            // therefore checked afterwards. The file must also be closed before the rename.
            file.close();
            written = !file.fail();
            if (!written) {
                reason = "write failed";
            }
        }
    }
    std::error_code error;
    if (written) {
        RenameDurably(temporary, target, error);
        if (!error) {
            return;
        }
        reason = error.message();
    }
    // Reached after any failure. The reason is already saved, so error can be reused, and its new
    // value is ignored.
    std::filesystem::remove(temporary, error);
    throw RunError(path + ": cannot write the file (" + reason + ")");
}

void WriteStandardOutput(std::string_view text) {
    // The flush matters: buffered text can be accepted by fwrite and still fail on its way out.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        throw RunError("standard output: write failed");
    }
}

void WriteStandardError(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() ||
        std::fflush(stderr) != 0) {
        throw RunError("standard error: write failed");
    }
}

std::string LowerExtension(const std::string& path) {
    std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
    for (char& c : extension) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes beyond ASCII can have. A path ending in "Sky.HDR" gives ".hdr".
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

}  // namespace hdri_lights
