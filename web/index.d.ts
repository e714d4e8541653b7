/** The tool's options in camelCase; values as numbers, booleans or the tool's words. */
export interface ExtractionSettings {
  threshold?: number;
  thresholdRelative?: number;
  /** A count, or 'all'. */
  lights?: number | 'all';
  minShare?: number;
  minPixels?: number;
  /** 'clamp', 'blackout', 'none' or the component's integer mode. */
  mode?: 'clamp' | 'blackout' | 'none' | number;
  reduction?: number;
  noBlur?: boolean;
  noDilate?: boolean;
  dilationPasses?: number;
  noSolidAngle?: boolean;
  domeHeight?: number;
  domeRadius?: number;
  /** Twelve numbers, a 3 x 4 matrix row by row. */
  orientation?: number[] | string;
  /** AXIS:DEGREES, e.g. 'z:30', applied in order. */
  rotate?: string | string[];
  repairNonFinite?: boolean;
  /** Settings added since this declaration was written, by their camelCase names. */
  [setting: string]: unknown;
}

/** One light, with the keys and values of the tool's JSON. */
export interface Light {
  verticalAngle: number;
  horizontalAngle: number;
  /** The component's direction (Z up), from the region's contour. */
  direction: [number, number, number];
  pixelCount: number;
  intensity: number;
  colour: [number, number, number, number];
  /** The removed light's share of the sphere's integral, per channel. */
  irradiance: [number, number, number];
  solidAngle: number;
  coneHalfAngle: number;
  /** The energy direction (Z up): the one exports aim along. */
  energyDirection: [number, number, number];
  elevation: number;
  azimuth: number;
  [key: string]: unknown;
}

export interface Extraction {
  mapMaximum: number;
  /** Best first, as the tool lists them. */
  lights: Light[];
  /** The source without the lights' areas, in the source's layout. */
  processed: Float32Array;
  /** Legal but suspicious settings or image content, one sentence each. */
  warnings: string[];
  /** The run's facts, as the JSON's "run" record. */
  run: { threshold: number; nonFinitePixels: number; nonFiniteRepaired: boolean;
    lightsBeforeCuts: number; reduction: number; [key: string]: unknown };
}

export interface SettingInfo {
  name: string;
  option: string;
  default: string;
  range: string;
  help: string;
}

export interface Extractor {
  /**
   * The lights of `pixels`: width x height pixels of `channels` (3 or 4) floats, rows from
   * the top. Throws an Error with the tool's message for a setting it refuses.
   */
  extract(pixels: Float32Array, width: number, height: number, channels: 3 | 4,
    settings?: ExtractionSettings, source?: string): Extraction;
  /** The text `hdri-lights extract SOURCE --json -` writes, byte for byte. */
  extractJSON(pixels: Float32Array, width: number, height: number, channels: 3 | 4,
    settings?: ExtractionSettings, source?: string): string;
  /** Checks settings as the tool does before it reads an image; returns its warnings. null or undefined leaves a setting unset. */
  checkSettings(settings?: ExtractionSettings): string[];
  readonly settings: SettingInfo[];
  /** Bytes of WebAssembly memory held now (reused by every extraction). */
  readonly memoryBytes: number;
}

export function createExtractor(): Promise<Extractor>;
