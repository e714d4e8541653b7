import type { Extraction, Extractor, ExtractionSettings, Light } from './index.js';

export interface HdriLightsOptions {
  /** How far from the origin each light is placed (default 10). */
  distance?: number;
  /** Half the width of the strongest light's shadow camera (default 5). */
  shadowExtent?: number;
  shadowMapSize?: number;
  /** The height of a typical occluder, which sets the penumbra's width (default 1). */
  occluderHeight?: number;
  /** The name the results give the image. */
  source?: string;
}

export interface HdriLights<DataTexture, DirectionalLight> {
  /** The source without its lights, for PMREMGenerator.fromEquirectangular. */
  environment: DataTexture;
  /** One per light, strongest casting the shadow; add each with its target. */
  lights: DirectionalLight[];
  result: Extraction;
  dispose(): void;
}

// THREE is the page's own three.js module; its types are the page's.
export function hdriLights<THREE extends { DataTexture: new (...args: any[]) => any;
  DirectionalLight: new (...args: any[]) => any }>(
  THREE: THREE, extractor: Extractor, texture: InstanceType<THREE['DataTexture']>,
  settings?: ExtractionSettings, options?: HdriLightsOptions,
): HdriLights<InstanceType<THREE['DataTexture']>, InstanceType<THREE['DirectionalLight']>>;

export function directionalLights<THREE extends { DirectionalLight: new (...args: any[]) => any }>(
  THREE: THREE, lights: Light[], options?: HdriLightsOptions,
): InstanceType<THREE['DirectionalLight']>[];
