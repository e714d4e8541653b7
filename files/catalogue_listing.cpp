#include "files/catalogue_listing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "files/diagnostics.h"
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
    // Every name found first, with the file it reaches; names of one file (links, or a file
    // given twice) are merged after sorting, so that the first in sorted order stays, whatever
    // order the folders list them in.
    struct Found {
        CatalogueEntry entry;
        fs::path file;
    };
    std::vector<Found> found;
    const auto add = [&](const std::string& source, const fs::path& relative) {
        std::error_code error;
        fs::path key = fs::weakly_canonical(PathFromUtf8(source), error);
        if (error) {
            key = PathFromUtf8(source).lexically_normal();
        }
        const std::u8string generic = relative.generic_u8string();
        found.push_back({{source, std::string(generic.begin(), generic.end()), {}}, key});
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
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.entry.relative < b.entry.relative;
    });
    std::vector<CatalogueEntry> entries;
    std::map<fs::path, std::size_t> byFile;
    for (Found& candidate : found) {
        const auto [kept, first] = byFile.try_emplace(candidate.file, entries.size());
        if (first) {
            entries.push_back(std::move(candidate.entry));
        } else if (candidate.entry.source != entries[kept->second].source) {
            entries[kept->second].aliases.push_back(candidate.entry.source);
        }
    }
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].relative == entries[i - 1].relative) {
            throw UsageError(entries[i - 1].source + " and " + entries[i].source +
                             " would both write the outputs of " + entries[i].relative +
                             "; run them in separate batches");
        }
    }
    if (report) {
        for (const CatalogueEntry& entry : entries) {
            if (entry.aliases.empty()) {
                continue;
            }
            std::string names;
            for (const std::string& alias : entry.aliases) {
                names += (names.empty() ? "" : ", ") + alias;
            }
            PrintNote(entry.source + " is done once for the same file also named " + names);
        }
    }
    return entries;
}

fs::path OutputBase(const fs::path& out, const CatalogueEntry& entry) {
    return out / PathFromUtf8(entry.relative);
}

}  // namespace hdri_lights
