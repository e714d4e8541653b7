// What `batch` writes for each input and when an input is up to date. Every output is named
// after the input's path in the catalogue, extension included (sub/venice.hdr ->
// OUT/sub/venice.hdr.json, .processed.exr, .preview.png, .gltf, ...), so a sibling with the
// same stem never renames anything and a name depends on its input alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/catalogue_listing.h"
#include "files/image_outputs.h"
#include "files/output_options.h"
#include "files/scene_exports.h"
#include "workflow/extraction_settings.h"

namespace hdri_lights {

/// Which files `batch` writes for every input.
struct BatchOutputKinds {
    bool processed = false;                     ///< the processed image, OpenEXR
    bool preview = false;                       ///< the preview PNG
    std::vector<std::string> exportExtensions;  ///< ".gltf", ... (the exports need processed)
};

/// --processed and --previews.
std::vector<OutputOption> BatchOutputFlagRows();

/// The files `given` asks for beside each JSON, the exports of `exports` among them.
BatchOutputKinds ReadBatchOutputKinds(const OptionTexts& given, const ExportPlan& exports);

/// One input and the files written for it.
struct BatchItem {
    std::string source;    ///< the input's path as given, joined to its folder when listed
    std::string relative;  ///< its path in the catalogue
    std::filesystem::path json;
    std::optional<std::filesystem::path> processed;
    std::optional<std::filesystem::path> preview;
    std::filesystem::path base;  ///< out / the relative path: exports are base + extension
    std::vector<std::filesystem::path> exports;

    /// The files written for this input before its JSON, which records them: the processed
    /// image, the preview, the exports.
    std::vector<std::filesystem::path> FilesBesideTheJson() const;

    /// Every file written for this input, each with the option that asked for it.
    std::vector<std::pair<std::string, std::string>> Outputs() const;
};

/// The items for `entries`, writing into `out`.
std::vector<BatchItem> NameBatchOutputs(const std::vector<CatalogueEntry>& entries,
                                        const std::filesystem::path& out,
                                        const BatchOutputKinds& kinds);

/// Throws UsageError when an output of `items` would overwrite an input of `catalogue`, or when
/// the processed images `kinds` asks for would go into a folder of `inputs` (as given) or below
/// one, where a later batch would take them as inputs.
void RefuseBatchOutputsOverInputs(const std::vector<std::string>& inputs,
                                  const std::vector<CatalogueEntry>& catalogue,
                                  const std::vector<BatchItem>& items,
                                  const std::filesystem::path& out, const BatchOutputKinds& kinds);

/// The number of lights recorded when `item` needs no work, else nullopt. It needs none when
/// its JSON records the input's present size and modification time, these settings and this
/// tool version, and every other file asked for is newer than the input, a processed image
/// records the same settings, pixel type and compression, and a preview has the width asked
/// for.
std::optional<std::size_t> UpToDateLights(const BatchItem& item,
                                          const zok_workflow::ExtractionSettings& settings,
                                          const std::string& toolVersion,
                                          const ImageOutputFormat& how);

}  // namespace hdri_lights
