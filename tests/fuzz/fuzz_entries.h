// Entry points of the fuzz targets, shared by the libFuzzer mains (fuzz_main.cpp) and the
// ordinary test that replays the checked-in corpus and regressions (fuzz_replay_test.cpp).
//
// Each entry takes one input, runs it to the end and returns an empty string when everything
// it checked held, else a description of the first fault it saw. Memory faults are left to
// the sanitizers of the build that runs the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zok_fuzz {

using Entry = std::string (*)(const uint8_t* data, std::size_t size);

/// The bytes as a file through ZOKPixelImage::CreateFromFile; an image that loads is read in
/// full, resized, written back as OpenEXR and read again (bit for bit), and extracted from.
std::string FuzzExrFile(const uint8_t* data, std::size_t size);
/// The same, written back as Radiance RGBE (size and format only: RGBE rounds).
std::string FuzzRgbeFile(const uint8_t* data, std::size_t size);
/// The same, written back as PFM (bit for bit).
std::string FuzzPfmFile(const uint8_t* data, std::size_t size);

/// The bytes as an OpenEXR file's headers, walked in memory the way the reader walks them
/// before OpenEXR sees the file.
std::string FuzzExrHeaderWalk(const uint8_t* data, std::size_t size);

/// A small image and a parameters record decoded from the bytes (layout in
/// extraction_entry.cpp), one extraction, then pixel queries at decoded positions.
std::string FuzzExtraction(const uint8_t* data, std::size_t size);

/// A session of calls on one handle of the C API decoded from the bytes (layout in
/// capi_entry.cpp): settings as text and through the typed setters, pixel extractions with the
/// caller's strides, then every result function.
std::string FuzzCApi(const uint8_t* data, std::size_t size);

/// The bytes as a request's decoded query parameters, read as the viewer's API reads them
/// (layout in viewer_query_entry.cpp).
std::string FuzzViewerQuery(const uint8_t* data, std::size_t size);

struct Target {
    const char* name;  ///< folder under regressions/
    Entry entry;
    const char* seeds;  ///< folder under corpus/
};

inline constexpr Target kTargets[] = {
    {"exr", FuzzExrFile, "exr"},
    {"exr_header", FuzzExrHeaderWalk, "exr"},
    {"rgbe", FuzzRgbeFile, "rgbe"},
    {"pfm", FuzzPfmFile, "pfm"},
    {"extraction", FuzzExtraction, "extraction"},
};

}  // namespace zok_fuzz
