// From a centroid pixel to the light's angles and direction.
#include "lights/pixel_direction.h"

#include <cmath>

#include "core/ZOKVisHDRILightProcessingImpl.h"

ZOKMathVector ToUnitDirection(double x, double y, double z) {
    const double squaredLength = (x * x + y * y) + z * z;
    if (squaredLength == 1.0) {
        return ZOKMathVector(x, y, z);
    }
    if (squaredLength == 0.0) {
        return ZOKMathVector(1.0, 0.0, 0.0);
    }
    const double factor = 1.0 / std::sqrt(squaredLength);
    return ZOKMathVector(x * factor, y * factor, z * factor);
}

void ZOKVisHDRILightProcessingImpl::PixelToDirection(ZOKVisHDRILight& light, PackedPixel centroid,
                                                     int32_t width, int32_t height) {
    const double row = PackedRow(centroid);
    const double column = PackedColumn(centroid);
    const double w = width;
    const double h = height;

    // Angles, each rounded once to single precision: -pi/2 at the top row, 3pi/2 at the left
    // column, decreasing to the right.
    const double vertical = (row - h * 0.5) * 2 / h * ZOKPI * 0.5;
    light.verticalAngle = static_cast<double>(static_cast<float>(vertical));
    const double horizontal = ZOKPI * 0.5 - (column - w * 0.5) * 2 / w * ZOKPI;
    light.horizontalAngle = static_cast<double>(static_cast<float>(horizontal));

    // The point on the sphere seen at those angles; the light lies the opposite way.
    ZOKMathDirection sphere(1.0, 0.0, 0.0);
    sphere.SetSphericalCoord(1.0, light.horizontalAngle, light.verticalAngle);
    ZOKMathVector direction = ToUnitDirection(-sphere.x, -sphere.y, -sphere.z);

    const ZOKMathVector oriented = orientation * direction;
    direction = ToUnitDirection(oriented.x, oriented.y, oriented.z);

    // Dome correction: from a viewpoint domeHeight above the centre of a dome of radius
    // domeRadius, the dome's point seen along `direction` lies along direction - k * up.
    if (domeRadius > 0.0f) {
        const ZOKMathVector up = orientation * ZOKMathVector(0.0, 0.0, 1.0);
        const double k = static_cast<double>(domeHeight / domeRadius);
        direction =
            ToUnitDirection(direction.x - up.x * k, direction.y - up.y * k, direction.z - up.z * k);
    }

    light.direction = ZOKMathDirectionf(ZOKMathDirection(direction.x, direction.y, direction.z));
}
