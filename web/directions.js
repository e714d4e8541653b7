// The axis rules of the tool's exports: our frame is Z up; glTF's, and so three.js's, is Y up.
export function gltfDirection([x, y, z]) {
  return [-y, z, -x];
}
