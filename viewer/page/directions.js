// Directions of the viewer, by the project's one set of conventions (README, "Directions"):
//
// - Our frame: Z up, right-handed. Image pixel (column c, row r) of a W x H equirectangular
//   image has the angles  vertical v = (r - H/2) * 2/H * pi/2  (-pi/2 at the top row) and
//   horizontal h = pi/2 - (c - W/2) * 2/W * pi, and looks along
//   p = -(cos v cos h, cos v sin h, sin v): the top row is the zenith (+Z), the image centre
//   faces -Y, a quarter of the width from the left faces +X, the left edge +Y. A light's
//   `direction` is p of its centroid, turned by the orientation (and the dome correction).
// - three.js (+Y up), as glTF: t = (-p_y, p_z, -p_x), and back p = (-t_z, -t_x, t_y).
//
// Positions here are continuous: (u, t) = (c / W, r / H) in [0, 1).

/** The unit vector of our frame seen at image position (u, t). */
export function directionAt(u, t) {
  const vertical = (t - 0.5) * Math.PI;
  const horizontal = Math.PI / 2 - (u - 0.5) * 2 * Math.PI;
  return [
    -Math.cos(vertical) * Math.cos(horizontal),
    -Math.cos(vertical) * Math.sin(horizontal),
    -Math.sin(vertical),
  ];
}

/** The image position (u, t) seen along the unit vector p of our frame; u in [0, 1). */
export function positionOf(p) {
  const vertical = Math.asin(Math.max(-1, Math.min(1, -p[2])));
  const horizontal = Math.atan2(-p[1], -p[0]);
  let u = 0.5 + (Math.PI / 2 - horizontal) / (2 * Math.PI);
  u -= Math.floor(u);
  return [u, vertical / Math.PI + 0.5];
}

/** The image position of a light's centroid, from its angles (before any orientation). */
export function centroidOf(light) {
  const u = 0.75 - light.horizontalAngle / (2 * Math.PI);
  return [u - Math.floor(u), light.verticalAngle / Math.PI + 0.5];
}

/** Our frame's vector in three.js's frame. */
export function toThree(p) {
  return [-p[1], p[2], -p[0]];
}

/** three.js's vector in our frame. */
export function fromThree(t) {
  return [-t[2], -t[0], t[1]];
}

/** Degrees above the horizon and azimuth in [0, 360), as the tool's table prints them. */
const DEGREES_PER_RADIAN = 180 / Math.PI;

export function elevationAzimuth(p) {
  // One multiplication by the constant, as the tool's table computes them, for the same bits
  const elevation = Math.asin(Math.max(-1, Math.min(1, p[2]))) * DEGREES_PER_RADIAN;
  let azimuth = Math.atan2(p[1], p[0]) * DEGREES_PER_RADIAN;
  if (azimuth < 0) azimuth += 360;
  if (azimuth >= 360) azimuth = 0;
  return [elevation, azimuth];
}
