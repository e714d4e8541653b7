// Float RGB to display pixels: exposure in stops, then Reinhard and the sRGB curve, as the
// tool's preview does. Negative and NaN values show black.

function encode(value) {
  if (!(value > 0)) return 0;
  const linear = value === Infinity ? 1 : value / (1 + value);
  const srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * Math.pow(linear, 1 / 2.4) - 0.055;
  return Math.round(Math.min(1, srgb) * 255);
}

/** Writes `image` (decodeImage's) tonemapped into `pixels` (RGBA bytes of the same size). */
export function toneMap(image, exposureStops, pixels) {
  const scale = Math.pow(2, exposureStops);
  const { rgb } = image;
  const n = image.width * image.height;
  for (let i = 0; i < n; ++i) {
    pixels[i * 4] = encode(rgb[i * 3] * scale);
    pixels[i * 4 + 1] = encode(rgb[i * 3 + 1] * scale);
    pixels[i * 4 + 2] = encode(rgb[i * 3 + 2] * scale);
    pixels[i * 4 + 3] = 255;
  }
}
