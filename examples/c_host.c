/* A minimal C host of the C API: extracts the lights of an HDRI with the default settings
   (or a given number of lights), prints them and writes the processed image if asked.

     zok-c-host IMAGE [LIGHTS [OUTPUT.exr]] */
#include <stdio.h>
#include <stdlib.h>

#include <zok_hdri_lights.h>

int main(int argc, char** argv) {
    /* argc counts the program name, so 2 to 4 means one to three arguments. Exit status 2 marks
       bad arguments, 1 a failure while running. */
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: %s IMAGE [LIGHTS [OUTPUT.exr]]\n", argv[0]);
        return 2;
    }
    zok_hdri_lights* lights = zok_hdri_lights_create();
    if (lights == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    int status = 0;
    /* The chain stops at the first call that fails, which fixes the order: the light count is set
       before the extraction, and the output is written only after the extraction succeeded. With
       argc 3 and an accepted count, this condition is false and control moves on to the
       extraction. */
    if (argc >= 3 && zok_hdri_lights_set_lights_to_keep(lights, atoi(argv[2])) != 0) {
        status = 2;
    } else if (zok_hdri_lights_extract_file(lights, argv[1]) != 0) {
        status = 1;
    } else if (argc == 4 && zok_hdri_lights_write_processed(lights, argv[3]) != 0) {
        status = 1;
    }
    /* The message is fetched through the handle, so it has to be printed before the handle is
       destroyed. */
    if (status != 0) {
        fprintf(stderr, "%s\n", zok_hdri_lights_last_error(lights));
        zok_hdri_lights_destroy(lights);
        return status;
    }

    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    zok_hdri_lights_image_size(lights, &width, &height, &channels);
    /* int32_t need not be int on every platform; the casts make the arguments match %d. */
    printf("%s: %d x %d, %d channels, %d light(s), library %s\n", argv[1], (int)width, (int)height,
           (int)channels, zok_hdri_lights_count(lights), zok_hdri_lights_version());
    /* Indices passed to the library start at 0, while the printed number starts at 1. */
    for (int i = 0; i < zok_hdri_lights_count(lights); ++i) {
        zok_hdri_light light;
        zok_hdri_light_quantities quantities;
        zok_hdri_lights_get(lights, i, &light);
        zok_hdri_lights_get_quantities(lights, i, &quantities);
        printf(
            "%d: direction (%.7g, %.7g, %.7g) colour (%.7g, %.7g, %.7g) intensity %.7g, %d "
            "pixels\n",
            i + 1, light.direction[0], light.direction[1], light.direction[2], light.colour[0],
            light.colour[1], light.colour[2], light.intensity, (int)light.pixel_count);
        printf("   irradiance (%.7g, %.7g, %.7g), solid angle %.7g sr, cone %.5g degrees\n",
               quantities.irradiance[0], quantities.irradiance[1], quantities.irradiance[2],
               quantities.solid_angle, quantities.cone_half_angle);
    }
    /* Every query above takes the handle, so it is released only after the last one. */
    zok_hdri_lights_destroy(lights);
    return 0;
}
