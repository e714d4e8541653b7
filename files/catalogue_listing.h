// The inputs of a catalogue run (`hdri-lights batch`, the Dask driver): the files named and the
// images found below the folders named, each with the path its outputs mirror under the output
// folder, in the order of those paths, so that any machine listing the same folder gets the
// same list.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hdri_lights {

/// One input of a catalogue.
struct CatalogueEntry {
    std::string source;    ///< the path as reached: the folder named joined to the way down
    std::string relative;  ///< below the folder named, '/'-separated; a named file's own name
    /// Other names of the same file (symbolic links, a file given twice), merged into this
    /// one, the first of them all in sorted order.
    std::vector<std::string> aliases;
};

/// Whether `path` names an image a catalogue takes: .exr, .hdr, .pic or .pfm, in any case.
bool IsCatalogueImage(const std::filesystem::path& path);

/// The files in `inputs` and the images below its folders (walked recursively, following no
/// symbolic link to a folder), sorted by relative path, each file once. Throws UsageError for
/// a file that cannot be read, a folder that cannot be walked, or two inputs with the same
/// relative path (from different folders), which would write the same outputs. Names of one
/// file are one entry, under the name first in sorted order. A folder without images, and the
/// names merged, are reported on standard error when `report` is set.
std::vector<CatalogueEntry> ListCatalogue(const std::vector<std::string>& inputs,
                                          bool report = true);

/// Where the outputs of `entry` go: `out` / its relative path (outputs are this + a suffix).
std::filesystem::path OutputBase(const std::filesystem::path& out, const CatalogueEntry& entry);

}  // namespace hdri_lights
