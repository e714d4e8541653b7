// Float RGB to display pixels: exposure in stops, then Reinhard and the sRGB curve, as the
// tool's preview does. Negative and NaN values show black.
//
// The curve is a table over the Reinhard value v / (1 + v) in [0, 1], fine enough that a
// pixel is at most one 8-bit step from the exact curve's: a 2048-wide picture is retoned
// within a frame or two as the exposure slider moves.

const STEPS = 1 << 14;

function encode(linear) {
  const srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * Math.pow(linear, 1 / 2.4) - 0.055;
  return Math.round(Math.min(1, srgb) * 255);
}

const CURVE = Uint8Array.from({ length: STEPS + 1 }, (_, i) => encode(i / STEPS));

function toned(value) {
  if (!(value > 0)) return 0;
  const linear = value === Infinity ? 1 : value / (1 + value);
  return CURVE[Math.round(linear * STEPS)];
}

/** Writes `image` (decodeImage's) tonemapped into `pixels` (RGBA bytes of the same size). */
export function toneMap(image, exposureStops, pixels) {
  const scale = Math.pow(2, exposureStops);
  const { rgb } = image;
  const n = image.width * image.height;
  for (let i = 0; i < n; ++i) {
    pixels[i * 4] = toned(rgb[i * 3] * scale);
    pixels[i * 4 + 1] = toned(rgb[i * 3 + 1] * scale);
    pixels[i * 4 + 2] = toned(rgb[i * 3 + 2] * scale);
    pixels[i * 4 + 3] = 255;
  }
}
