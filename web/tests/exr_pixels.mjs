// An OpenEXR file's pixels as the package takes them, decoded by three.js's EXRLoader as a
// page would: floats, rows from the top, RGB for a file without alpha.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export async function loadThree(nodeModules) {
  const three = await import(pathToFileURL(path.join(nodeModules, 'three', 'build', 'three.module.js')));
  const { EXRLoader } = await import(pathToFileURL(
    path.join(nodeModules, 'three', 'examples', 'jsm', 'loaders', 'EXRLoader.js')));
  return { THREE: three, EXRLoader };
}

export function readExr({ THREE, EXRLoader }, file) {
  const bytes = readFileSync(file);
  const decoded = new EXRLoader().setDataType(THREE.FloatType)
    .parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  const { width, height, data } = decoded;
  const decodedChannels = data.length / (width * height);
  const hasAlpha = decoded.header.channels.some((channel) => channel.name === 'A');
  const channels = hasAlpha ? 4 : 3;
  // EXRLoader puts the bottom row first (its texture is not flipped on upload).
  const pixels = new Float32Array(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const from = (height - 1 - y) * width * decodedChannels;
    const to = y * width * channels;
    for (let x = 0; x < width; ++x) {
      for (let k = 0; k < channels; ++k) {
        pixels[to + x * channels + k] = data[from + x * decodedChannels + k];
      }
    }
  }
  return { pixels, width, height, channels };
}

/// FNV-1a 64 over the R, G and B floats' bytes, little-endian, as the reference hashes are.
export function processedHash(pixels, channels) {
  const bytes = new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
  let lo = 0x84222325;
  let hi = 0xcbf29ce4;
  const pixelBytes = channels * 4;
  for (let start = 0; start < bytes.length; start += pixelBytes) {
    for (let i = start; i < start + 12; ++i) {
      lo ^= bytes[i];
      // times 0x100000001b3 = 2^40 + 0x1b3, in two 32-bit halves
      const low = (lo >>> 0) * 0x1b3;
      hi = (Math.imul(hi, 0x1b3) + (lo << 8) + Math.floor(low / 4294967296)) >>> 0;
      lo = low >>> 0;
    }
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}
