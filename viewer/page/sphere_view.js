// The 3-D view: the environment on a sphere seen from its centre, turned as the lights are,
// and a numbered marker in each light's direction; drag to look around, wheel to zoom.
//
// The sphere's picture is placed by directions.js's rules, done per pixel in the shader: the
// view direction t (three.js) is p = (-t_z, -t_x, t_y) in our frame; the picture shows there
// the pixel that looks along O^-1 p, O being the orientation's 3 x 3 part (a light whose
// centroid looks along p0 has direction O p0, dome correction aside).

import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

import { toThree } from './directions.js';
import { rankColour } from './image_view.js';

const SPHERE_RADIUS = 10;
const MARKER_DISTANCE = 9;

const vertexShader = `
varying vec3 viewDirection;
void main() {
  viewDirection = position;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;

const fragmentShader = `
uniform sampler2D picture;
uniform mat3 unturn;
varying vec3 viewDirection;
const float PI = 3.141592653589793;
void main() {
  vec3 t = normalize(viewDirection);
  vec3 p = unturn * vec3(-t.z, -t.x, t.y);
  float vertical = asin(clamp(-p.z, -1.0, 1.0));
  float horizontal = atan(-p.y, -p.x);
  float u = fract(0.5 + (PI / 2.0 - horizontal) / (2.0 * PI));
  gl_FragColor = vec4(texture2D(picture, vec2(u, vertical / PI + 0.5)).rgb, 1.0);
}`;

function labelSprite(text, colour) {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext('2d');
  context.font = 'bold 44px sans-serif';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.lineWidth = 6;
  context.strokeStyle = 'black';
  context.strokeText(text, 32, 34);
  context.fillStyle = `rgb(${colour.join(', ')})`;
  context.fillText(text, 32, 34);
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({
    map: new THREE.CanvasTexture(canvas), depthTest: false, transparent: true,
  }));
  sprite.scale.set(0.8, 0.8, 1);
  return sprite;
}

export class SphereView {
  constructor(container) {
    this.container = container;
    this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    container.appendChild(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(75, 1, 0.01, 100);
    // Looking from the centre towards the image centre (-Y of our frame, +X of three.js).
    this.camera.position.set(-0.01, 0, 0);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.enablePan = false;
    this.controls.enableZoom = false;
    this.controls.rotateSpeed = -0.4;  // from inside, the picture follows the drag
    this.controls.addEventListener('change', () => this.render());
    this.renderer.domElement.addEventListener('wheel', (event) => {
      event.preventDefault();
      this.camera.fov = Math.min(110, Math.max(20, this.camera.fov + event.deltaY * 0.05));
      this.camera.updateProjectionMatrix();
      this.render();
    }, { passive: false });

    this.material = new THREE.ShaderMaterial({
      uniforms: { picture: { value: null }, unturn: { value: new THREE.Matrix3() } },
      vertexShader, fragmentShader, side: THREE.BackSide, depthWrite: false,
    });
    this.scene.add(new THREE.Mesh(new THREE.SphereGeometry(SPHERE_RADIUS, 96, 48), this.material));
    this.markers = new THREE.Group();
    this.scene.add(this.markers);
    /** three.js positions of the markers, best first (read by the browser test). */
    this.markerPositions = [];
    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
  }

  resize() {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  /** The tonemapped picture (ImageData, rows from the top). */
  setPicture(imageData) {
    const texture = new THREE.DataTexture(imageData.data, imageData.width, imageData.height,
      THREE.RGBAFormat, THREE.UnsignedByteType);
    texture.magFilter = THREE.LinearFilter;
    texture.minFilter = THREE.LinearFilter;
    texture.wrapS = THREE.RepeatWrapping;
    texture.needsUpdate = true;
    this.material.uniforms.picture.value?.dispose();
    this.material.uniforms.picture.value = texture;
    this.render();
  }

  /** The lights of the extraction and the orientation's row-major 3 x 4 matrix. */
  setLights(lights, orientation) {
    const turn = new THREE.Matrix3().set(
      orientation[0], orientation[1], orientation[2],
      orientation[4], orientation[5], orientation[6],
      orientation[8], orientation[9], orientation[10]);
    const unturn = turn.determinant() !== 0 ? turn.clone().invert() : new THREE.Matrix3();
    this.material.uniforms.unturn.value = unturn;

    for (const child of [...this.markers.children]) {
      this.markers.remove(child);
      child.traverse((object) => {
        object.geometry?.dispose();
        object.material?.map?.dispose();
        object.material?.dispose();
      });
    }
    this.markerPositions = lights.map((light, index) => {
      const colour = rankColour(index + 1);
      const at = new THREE.Vector3(...toThree(light.energyDirection)).normalize();
      const marker = new THREE.Group();
      const dot = new THREE.Mesh(new THREE.SphereGeometry(0.12, 16, 8),
        new THREE.MeshBasicMaterial({ color: new THREE.Color(...colour.map((c) => c / 255)), depthTest: false }));
      dot.position.copy(at).multiplyScalar(MARKER_DISTANCE);
      const ring = new THREE.Mesh(new THREE.RingGeometry(0.22, 0.3, 32),
        new THREE.MeshBasicMaterial({ color: 0x000000, side: THREE.DoubleSide, depthTest: false }));
      ring.position.copy(dot.position);
      ring.lookAt(0, 0, 0);
      const label = labelSprite(String(index + 1), colour);
      label.position.copy(at).multiplyScalar(MARKER_DISTANCE).add(new THREE.Vector3(0, 0.55, 0));
      marker.add(ring, dot, label);
      this.markers.add(marker);
      return at.toArray();
    });
    this.render();
  }

  render() {
    this.renderer.render(this.scene, this.camera);
  }
}
