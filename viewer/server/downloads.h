// The files the page offers for download: the processed image and the scene exports, named
// after the source so that an export finds the processed image saved beside it.
#pragma once

#include <string>
#include <string_view>

#include "scene/export_formats.h"
#include "scene/scene_export.h"
#include "viewer/server/viewer_session.h"

namespace hdri_lights::viewer {

/// `<stem of source>-<what>.<extension>` ("sunset-processed.exr"), in characters that a
/// header and every file system take.
std::string DownloadName(const std::string& source, std::string_view what,
                         std::string_view extension);

/// The bytes `image` has as a file of `format` ("exr", "hdr" or "pfm"), written by the library
/// to a temporary file of our own naming and read back. Throws std::runtime_error on failure.
std::string ImageFileBytes(const ZOKPixelImage& image, std::string_view format);

/// The export of `view`'s lights as `extract --gltf` (and so on) writes it for `sourceName`
/// (of the size of `source`) with --aim `aim` and --lux-scale `luxScale`, referring to the
/// processed image by its download name. Throws zok_workflow::SettingError for settings
/// whose lights cannot be exported (no solid-angle weighting), naming the format.
std::string SceneExportFile(const zok::scene::ExportFormat& format, const ExtractionView& view,
                            const ZOKPixelImage& source, const std::string& sourceName,
                            zok::scene::Aim aim, double luxScale);

}  // namespace hdri_lights::viewer
