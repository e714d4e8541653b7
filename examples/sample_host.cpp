// A minimal host: loads an HDRI, extracts its lights with the default settings, prints them and
// lets handles release everything it was given.
//
//   zok-sample-host IMAGE.exr [OUTPUT.hdr]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <interface/ZOKIVisHDRILightProcessing.h>
#include <platform/ZOKPixelImageRef.h>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s IMAGE [OUTPUT.hdr]\n", argv[0]);
        return 2;
    }

    std::unique_ptr<ZOKIVisHDRILightProcessing> lights(
        ZOKIVisHDRILightProcessing::CreateInstance());
    if (!lights) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }

    ZOKVisHDRILightParameters parameters;  // the component's defaults
    parameters.imagePath = argv[1];
    if (argc == 3) {
        parameters.outputPath = argv[2];
    }
    ZOKVisHDRILightResult result;
    const int32_t code = lights->ExtractLights(parameters, result);
    // The host's reference to the processed image, released on every way out, also after a
    // failed save.
    const ZOKPixelImageRef processedImage(result.processedImage);
    if (code != 0) {
        std::fprintf(stderr, "%s: extraction failed (0x%08x)\n", argv[1],
                     static_cast<unsigned>(code));
        return 1;
    }

    int32_t width = 0;
    int32_t height = 0;
    result.processedImage->GetSize(width, height);
    std::printf("%s: %d x %d, detection map maximum %g, %zu light(s)\n", argv[1], width, height,
                result.mapMaximum, result.lights.size());
    std::printf(
        "rank  elevation  azimuth   direction (x, y, z)          colour (r, g, b)"
        "               intensity     pixels\n");
    int rank = 1;
    for (const ZOKVisHDRILight& light : result.lights) {
        // Elevation above the horizon and azimuth from +X towards +Y of the direction towards
        // the light, as a renderer with Z up sees it.
        const double degrees = 180.0 / ZOKPI;
        const double elevation = std::asin(std::clamp(light.direction.z, -1.0f, 1.0f)) * degrees;
        double azimuth = std::atan2(light.direction.y, light.direction.x) * degrees;
        if (azimuth < 0.0) {
            azimuth += 360.0;
        }
        std::printf(
            "%4d  %9.3f  %8.3f  (%7.4f, %7.4f, %7.4f)  (%9.4g, %9.4g, %9.4g)  %11.5g  %8d\n",
            rank++, elevation, azimuth, light.direction.x, light.direction.y, light.direction.z,
            light.colour.red, light.colour.green, light.colour.blue, light.intensity,
            light.pixelCount);
    }

    // The colour query reads the instance's images; ask for the brightest light's centroid.
    if (!result.lights.empty()) {
        const ZOKVisHDRILight& best = result.lights.front();
        const int32_t row =
            static_cast<int32_t>(std::lround((best.verticalAngle / ZOKPI + 0.5) * height));
        const int32_t column = static_cast<int32_t>(
            std::lround((0.5 - best.horizontalAngle / (2.0 * ZOKPI) + 0.25) * width));
        ZOKVisColorf source;
        ZOKVisColorf processed;
        lights->GetPixelColors(column, row, source, processed);
        std::printf("at light 1 (row %d, column %d): source (%g, %g, %g), processed (%g, %g, %g)\n",
                    row, column, source.red, source.green, source.blue, processed.red,
                    processed.green, processed.blue);
    }

    return 0;
}
