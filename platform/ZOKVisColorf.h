// Colour of the platform: four single-precision channels.
#pragma once

/// A colour of four floats in the order red, green, blue, alpha.
class ZOKVisColorf {
public:
    ZOKVisColorf() = default;
    ZOKVisColorf(float r, float g, float b, float a) : red(r), green(g), blue(b), alpha(a) {}

    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};
