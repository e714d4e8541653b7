// The scene of the browser test: a white plane and a white sphere, lit (a) by the source
// image alone through PMREM and (b) as the README's example lights it: the processed image
// through PMREM plus the lights, the strongest casting a shadow. The example runs as written,
// on the `renderer` and `scene` it expects.
import * as THREE from 'three';
import { EXRLoader } from 'three/addons/loaders/EXRLoader.js';

const canvas = document.getElementById('view');
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
renderer.shadowMap.type = THREE.PCFShadowMap;
const scene = new THREE.Scene();
const white = new THREE.MeshStandardMaterial({ color: 0xffffff, roughness: 1, metalness: 0 });
const plane = new THREE.Mesh(new THREE.PlaneGeometry(10, 10), white);
plane.rotation.x = -Math.PI / 2;
plane.receiveShadow = true;
const sphere = new THREE.Mesh(new THREE.SphereGeometry(0.5, 64, 32), white);
sphere.position.set(0, 1, 0);
sphere.castShadow = true;
scene.add(plane, sphere);
Object.assign(window, { renderer, scene });

await import('/example.js');

// The plane seen from straight above, in linear radiance.
const extent = 5;
const size = 200;
const above = new THREE.OrthographicCamera(-extent, extent, extent, -extent, 0.1, 20);
above.position.set(0, 10, 0);
above.up.set(0, 0, -1);
above.lookAt(0, 0, 0);
const target = new THREE.WebGLRenderTarget(size, size, { type: THREE.FloatType });

function planeRadiance() {
  renderer.setRenderTarget(target);
  renderer.render(scene, above);
  const pixels = new Float32Array(size * size * 4);
  renderer.readRenderTargetPixels(target, 0, 0, size, size, pixels);
  renderer.setRenderTarget(null);
  // Row 0 of the read is the bottom of the view (+z); x runs left to right.
  return (x, z) => {
    const column = Math.min(size - 1, Math.floor(((x + extent) / (2 * extent)) * size));
    const row = Math.min(size - 1, Math.floor(((z + extent) / (2 * extent)) * size));
    const i = ((size - 1 - row) * size + column) * 4;
    return 0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2];
  };
}

const lights = scene.children.filter((child) => child.isDirectionalLight);
const withLights = planeRadiance();

const source = await new EXRLoader().setDataType(THREE.FloatType).loadAsync('/sky.exr');
source.mapping = THREE.EquirectangularReflectionMapping;
const processedEnvironment = scene.environment;
scene.environment = new THREE.PMREMGenerator(renderer).fromEquirectangular(source).texture;
for (const light of lights) light.visible = false;
const sourceOnly = planeRadiance();
scene.environment = processedEnvironment;
for (const light of lights) light.visible = true;

// The view for the screenshot, the lights and their shadow as the example set them.
const camera = new THREE.PerspectiveCamera(40, canvas.width / canvas.height, 0.1, 100);
camera.position.set(1.2, 2.6, 4.2);
camera.lookAt(-0.35, 0.45, -0.3);
scene.background = scene.environment;
renderer.toneMapping = THREE.AgXToneMapping;
renderer.toneMappingExposure = 0.7;
renderer.render(scene, camera);

const caster = lights.find((light) => light.castShadow);
const towards = caster.position.clone().normalize();
window.measurements = {
  lights: lights.length,
  casterDirection: towards.toArray(),
  shadowRadius: caster.shadow.radius,
  withLights: null,
  sourceOnly: null,
};
window.radianceAt = { withLights, sourceOnly };
window.pageReady = true;
