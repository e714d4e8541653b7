// hdri-lights for three.js: the processed environment and the lights of an equirectangular
// texture, by the axis rules of the tool's exports. It takes THREE as an argument, so it works
// with whichever three.js (r155 or later: no legacy lighting factor) the page has.
import { gltfDirection } from './directions.js';

function pixelsOf(THREE, texture) {
  const { data, width, height } = texture.image;
  const floats = texture.type === THREE.HalfFloatType
    ? Float32Array.from(data, (half) => THREE.DataUtils.fromHalfFloat(half))
    : data;
  const channels = floats.length / (width * height);
  if (channels !== 3 && channels !== 4) {
    throw new Error(`hdri-lights/three: expected 3 or 4 channels, got ${channels}`);
  }
  return { floats, width, height, channels };
}

// A texture that is not flipped on upload holds its bottom row first (EXRLoader); one that is
// (HDRLoader) holds the top row first, as the extractor takes them.
function flipRows(pixels, width, height, channels) {
  const line = width * channels;
  const flipped = new Float32Array(pixels.length);
  for (let y = 0; y < height; ++y) {
    flipped.set(pixels.subarray((height - 1 - y) * line, (height - y) * line), y * line);
  }
  return flipped;
}

/**
 * Each light as a DirectionalLight: aimed along its energy direction, its colour times
 * intensity the irradiance it gives a surface facing it (the JSON's normalIrradiance where the
 * extraction gives it, else its irradiance), the strongest casting a shadow as soft as the
 * light is wide.
 */
export function directionalLights(THREE, lights, options = {}) {
  const distance = options.distance ?? 10;
  const shadowExtent = options.shadowExtent ?? 5;
  const shadowMapSize = options.shadowMapSize ?? 2048;
  const occluderHeight = options.occluderHeight ?? 1;
  const strengths = lights.map((light) => light.normalIrradiance ?? light.irradiance);
  const peaks = strengths.map((rgb) => Math.max(...rgb));
  const strongest = peaks.indexOf(Math.max(...peaks));
  return lights.map((light, index) => {
    const rgb = strengths[index];
    const peak = peaks[index];
    const directional = new THREE.DirectionalLight();
    directional.name = `hdri-lights ${index + 1}`;
    if (peak > 0) {
      directional.color.setRGB(rgb[0] / peak, rgb[1] / peak, rgb[2] / peak,
        THREE.LinearSRGBColorSpace);
    }
    directional.intensity = peak;
    const [x, y, z] = gltfDirection(light.energyDirection);
    directional.position.set(x * distance, y * distance, z * distance);
    directional.target.position.set(0, 0, 0);
    if (index === strongest && peak > 0) {
      directional.castShadow = true;
      const shadow = directional.shadow;
      shadow.mapSize.set(shadowMapSize, shadowMapSize);
      Object.assign(shadow.camera, {
        left: -shadowExtent, right: shadowExtent, top: shadowExtent, bottom: -shadowExtent,
        near: 0.01, far: 2 * distance,
      });
      shadow.camera.updateProjectionMatrix();
      shadow.bias = -0.0005;
      // The penumbra of an occluder `occluderHeight` above the ground spans its height times
      // the light's angular diameter; the filter radius is half of that, in shadow-map texels.
      const diameterDegrees = light.angularDiameter ?? 2 * light.coneHalfAngle;
      const penumbra = occluderHeight * Math.tan((diameterDegrees * Math.PI) / 180);
      shadow.radius = Math.max(1, (penumbra / 2) * (shadowMapSize / (2 * shadowExtent)));
      shadow.blurSamples = Math.min(32, Math.max(8, Math.ceil(shadow.radius)));
    }
    return directional;
  });
}

/**
 * The lights of an equirectangular DataTexture (as EXRLoader or HDRLoader give it), the
 * environment without them as a DataTexture of the same layout, and dispose().
 */
export function hdriLights(THREE, extractor, texture, settings = {}, options = {}) {
  const { floats, width, height, channels } = pixelsOf(THREE, texture);
  const topFirst = texture.flipY === true;
  const pixels = topFirst ? floats : flipRows(floats, width, height, channels);
  const result = extractor.extract(pixels, width, height, channels, settings,
    options.source ?? '');
  const processedRows = topFirst ? result.processed
    : flipRows(result.processed, width, height, channels);
  const data = texture.type === THREE.HalfFloatType
    ? Uint16Array.from(processedRows, (value) => THREE.DataUtils.toHalfFloat(value))
    : processedRows;
  const environment = new THREE.DataTexture(data, width, height, texture.format, texture.type);
  environment.mapping = THREE.EquirectangularReflectionMapping;
  environment.colorSpace = texture.colorSpace;
  environment.flipY = texture.flipY;
  environment.minFilter = texture.minFilter;
  environment.magFilter = texture.magFilter;
  environment.generateMipmaps = texture.generateMipmaps;
  environment.needsUpdate = true;
  const lights = directionalLights(THREE, result.lights, options);
  return {
    environment,
    lights,
    result,
    dispose() {
      environment.dispose();
      for (const light of lights) {
        light.removeFromParent();
        light.target.removeFromParent();
        light.dispose();
      }
    },
  };
}
