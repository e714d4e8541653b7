/*
 * Builds download names, turns an image into file bytes by way of a temporary file, and writes a
 * scene export from an extraction's lights. The export takes its image reference from the same
 * naming function as the download, so the two agree as long as both are given the same source
 * name.
 */
#include "viewer/server/downloads.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "workflow/workflow_errors.h"

namespace hdri_lights::viewer {

namespace {

// Changes ASCII letters only, whatever the locale: "exr" becomes "EXR".
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return upper;
}

}  // namespace

std::string DownloadName(const std::string& source, std::string_view what,
                         std::string_view extension) {
    // Drops the directory and the last extension: "/tmp/my sky.hdr" gives "my sky", which ends as
    // "my_sky-processed.exr".
    std::string stem = std::filesystem::path(source).stem().string();
    for (char& c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        // Works byte by byte, so a UTF-8 letter of two bytes becomes two underscores.
        c = plain ? c : '_';
    }
    return (stem.empty() ? std::string("image") : stem) + "-" + std::string(what) + "." +
           std::string(extension);
}

std::string ImageFileBytes(const ZOKPixelImage& image, std::string_view format) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    std::string pattern = (directory / "hdri-lights-view-XXXXXX").string();
    // Creates the file under a unique name and writes that name over the X's in the pattern, which
    // from here on is the path.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw std::runtime_error("cannot make a temporary file for the download");
    }
    // The library writes by path, so the descriptor is not needed; the file stays and keeps its
    // name taken.
    close(descriptor);
    const std::string libraryFormat = Upper(format);
    const bool written =
        image.WriteToFile(ZOKString(libraryFormat.c_str()), ZOKString(pattern.c_str())) == 0;
    std::string bytes;
    if (written) {
        std::ifstream file(pattern, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Removal comes before the throw below, so that a failed write leaves no file behind either.
    // The error code keeps a failed removal from throwing.
    std::filesystem::remove(pattern, error);
    if (!written) {
        throw std::runtime_error("cannot write the processed image as " + libraryFormat);
    }
    return bytes;
}

std::string SceneExportFile(const zok::scene::ExportFormat& format, const ExtractionView& view,
                            const ZOKPixelImage& source, const std::string& sourceName,
                            zok::scene::Aim aim, double luxScale) {
    // Checked before the scene is built, since the export's light values are meant as irradiance.
    if (view.parameters.solidAngleWeighting == 0) {
        throw zok_workflow::SettingError(
            std::string(format.name) +
            ": cannot export with --no-solid-angle: without solid-angle weighting the "
            "component's light energies are not irradiance");
    }
    zok::scene::SceneExport scene =
        zok::scene::BuildSceneExport(view.record, view.quantities, view.parameters, aim, luxScale);
    scene.sourceName = sourceName;
    scene.environmentImage = DownloadName(sourceName, "processed", "exr");
    source.GetSize(scene.imageWidth, scene.imageHeight);  // the view keeps no processed image
    return format.write(scene);
}

}  // namespace hdri_lights::viewer
