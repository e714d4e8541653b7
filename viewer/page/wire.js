// The server's binary answers (viewer/server/float_image.h): width and height as
// little-endian uint32, then R, G, B little-endian float32 per pixel (an image) or one byte
// per pixel (a mask), rows from the top.

function header(buffer) {
  const size = new DataView(buffer, 0, 8);
  return [size.getUint32(0, true), size.getUint32(4, true)];
}

export function decodeImage(buffer) {
  const [width, height] = header(buffer);
  const rgb = new Float32Array(buffer, 8, width * height * 3);
  return { width, height, rgb };
}

export function decodeMask(buffer) {
  const [width, height] = header(buffer);
  return { width, height, cells: new Uint8Array(buffer, 8, width * height) };
}
