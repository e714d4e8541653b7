#include "files/catalogue_listing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "files/output_files.h"
#include "files/run_errors.h"
#include "files/source_image.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

namespace fs = std::filesystem;

bool IsCatalogueImage(const fs::path& path) {
    const std::string extension = LowerExtension(Utf8FromPath(path));
    return extension == ".exr" || extension == ".hdr" || extension == ".pic" || extension == ".pfm";
}

namespace {

/// The images below `folder`, relative to it.
std::vector<fs::path> ImagesBelow(const std::string& folder) {
    const fs::path root = PathFromUtf8(folder);
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && IsCatalogueImage(it->path())) {
            found.push_back(it->path().lexically_relative(root));
        }
    }
    if (error) {
        throw UsageError(folder + ": cannot list the directory (" + error.message() + ")");
    }
    return found;
}

}  // namespace

std::vector<CatalogueEntry> ListCatalogue(const std::vector<std::string>& inputs, bool report) {
    std::vector<CatalogueEntry> entries;
    std::set<fs::path> seen;
    const auto add = [&](const std::string& source, const fs::path& relative) {
        std::error_code error;
        fs::path key = fs::weakly_canonical(PathFromUtf8(source), error);
        if (error) {
            key = PathFromUtf8(source).lexically_normal();
        }
        if (seen.insert(key).second) {
            const std::u8string generic = relative.generic_u8string();
            entries.push_back({source, std::string(generic.begin(), generic.end())});
        }
    };
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(PathFromUtf8(input), error)) {
            RequireReadableFile(input);  // a typo is a usage error, as in extract
            add(input, PathFromUtf8(input).filename());
            continue;
        }
        const std::vector<fs::path> images = ImagesBelow(input);
        if (images.empty() && report) {
            std::fprintf(stderr, "hdri-lights: %s: no .exr, .hdr, .pic or .pfm file\n",
                         input.c_str());
        }
        for (const fs::path& relative : images) {
            add(Utf8FromPath(PathFromUtf8(input) / relative), relative);
        }
    }
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.relative < b.relative; });
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].relative == entries[i - 1].relative) {
            throw UsageError(entries[i - 1].source + " and " + entries[i].source +
                             " would both write the outputs of " + entries[i].relative +
                             "; run them in separate batches");
        }
    }
    return entries;
}

fs::path OutputBase(const fs::path& out, const CatalogueEntry& entry) {
    return out / PathFromUtf8(entry.relative);
}

}  // namespace hdri_lights
