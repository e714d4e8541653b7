// hdri-lights: the lights of an HDR environment image, extracted in WebAssembly by the same
// code as the hdri-lights tool, with the same settings, messages and JSON.
import createHdriLightsModule from './hdri-lights.mjs';

const kSettingError = 1;

// In Node.js the module gets the WebAssembly file's bytes from here; a browser fetches it
// beside this file.
async function wasmBinaryOutsideBrowsers() {
  const inNode = typeof process === 'object' && typeof process.versions?.node === 'string' &&
    typeof window === 'undefined';
  if (!inNode) return undefined;
  const { readFile } = await import('node:fs/promises');
  return readFile(new URL('./hdri-lights.wasm', import.meta.url));
}

function camelCase(name) {
  return name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
}

/** Creates an extractor; each holds one WebAssembly instance, whose memory it reuses. */
export async function createExtractor() {
  const wasmBinary = await wasmBinaryOutsideBrowsers();
  const module = await createHdriLightsModule(wasmBinary ? { wasmBinary } : {});
  const text = (pointer) => module.UTF8ToString(pointer >>> 0);
  const table = JSON.parse(text(module._hdri_lights_setting_table()));
  const rows = new Map(table.map((row) => [camelCase(row.name), row]));

  // The workflow's words name the tool's options (--min-share); here a setting is camelCase
  // (minShare), and the messages name it so.
  function inOwnWords(message) {
    return message.replace(/--([a-z][a-z-]*)/g,
      (option, name) => (rows.has(camelCase(name)) ? camelCase(name) : option));
  }

  // The settings as the list the module reads: long option names, each value as the tool
  // would be given it on its command line.
  function settingPairs(settings) {
    if (settings === undefined || settings === null) return [];
    if (typeof settings !== 'object') {
      throw new TypeError(`settings: expected an object, got ${typeof settings}`);
    }
    const pairs = [];
    for (const [key, value] of Object.entries(settings)) {
      if (value === undefined || value === null) continue;
      const row = rows.get(key);
      if (!row) throw new Error(`unknown setting '${key}'`);
      const values = row.repeatable && Array.isArray(value) ? value : [value];
      for (const one of values) {
        pairs.push([row.name, Array.isArray(one) ? one.join(',') : String(one)]);
      }
    }
    return pairs;
  }

  function withStrings(strings, use) {
    const pointers = strings.map((string) => {
      const size = module.lengthBytesUTF8(string) + 1;
      const pointer = module._malloc(size) >>> 0;
      if (!pointer) throw new Error('hdri-lights: out of memory');
      module.stringToUTF8(string, pointer, size);
      return pointer;
    });
    try {
      return use(pointers);
    } finally {
      for (const pointer of pointers) module._free(pointer);
    }
  }

  function run(pixels, width, height, channels, settings, source, read) {
    if (!(pixels instanceof Float32Array)) {
      throw new TypeError('pixels: expected a Float32Array');
    }
    if (channels !== 3 && channels !== 4) {
      throw new Error(`channels: expected 3 or 4, got ${channels}`);
    }
    for (const [name, value] of [['width', width], ['height', height]]) {
      if (!Number.isInteger(value) || value < 1 || value > 2147483647) {
        throw new Error(`${name}: expected a whole number of pixels, got ${value}`);
      }
    }
    if (pixels.length !== width * height * channels) {
      throw new Error(`pixels: expected ${width} x ${height} x ${channels} = ` +
        `${width * height * channels} floats, got ${pixels.length}`);
    }
    const pairs = settingPairs(settings);
    const list = pairs.map(([name, value]) => `${name}\0${value}\0`).join('');
    return withStrings([list, String(source)], ([listPointer, sourcePointer]) => {
      const pixelPointer = module._malloc(pixels.byteLength) >>> 0;
      if (!pixelPointer) {
        throw new Error(`hdri-lights: no memory for a ${width} x ${height} image`);
      }
      try {
        new Float32Array(module.HEAPU8.buffer, pixelPointer, pixels.length).set(pixels);
        const code = module._hdri_lights_extract(pixelPointer, width, height, channels,
          listPointer, pairs.length, sourcePointer);
        if (code !== 0) {
          const error = new Error(inOwnWords(text(module._hdri_lights_message())));
          error.kind = code === kSettingError ? 'setting' : 'extraction';
          throw error;
        }
        return read(pixels.length);
      } finally {
        module._hdri_lights_release();
        module._free(pixelPointer);
      }
    });
  }

  function warnings() {
    return text(module._hdri_lights_warnings()).split('\n').filter((line) => line !== '')
      .map(inOwnWords);
  }

  return {
    /**
     * The lights of `pixels` (a Float32Array of width x height pixels of 3 or 4 channels,
     * rows from the top) with `settings` (the tool's options in camelCase).
     */
    extract(pixels, width, height, channels, settings = {}, source = '') {
      return run(pixels, width, height, channels, settings, source, (count) => {
        const record = JSON.parse(text(module._hdri_lights_json()));
        const processedPointer = module._hdri_lights_processed() >>> 0;
        const processed = new Float32Array(count);
        processed.set(new Float32Array(module.HEAPU8.buffer, processedPointer, count));
        return {
          mapMaximum: record.mapMaximum,
          lights: record.lights,
          processed,
          warnings: warnings(),
          run: record.run,
        };
      });
    },

    /** The text `hdri-lights extract --json -` writes for the same pixels and settings. */
    extractJSON(pixels, width, height, channels, settings = {}, source = '') {
      return run(pixels, width, height, channels, settings, source,
        () => text(module._hdri_lights_json()));
    },

    /** Checks settings as the tool does before it reads an image; returns its warnings. */
    checkSettings(settings = {}) {
      const pairs = settingPairs(settings);
      const list = pairs.map(([name, value]) => `${name}\0${value}\0`).join('');
      return withStrings([list], ([listPointer]) => {
        try {
          if (module._hdri_lights_check_settings(listPointer, pairs.length) !== 0) {
            const error = new Error(inOwnWords(text(module._hdri_lights_message())));
            error.kind = 'setting';
            throw error;
          }
          return warnings();
        } finally {
          module._hdri_lights_release();
        }
      });
    },

    /** The tool's settings: camelCase name, long option name, default, range and help. */
    settings: table.map((row) => ({
      name: camelCase(row.name), option: `--${row.name}`, default: row.default,
      range: row.range, help: row.help,
    })),

    /** Bytes the WebAssembly memory holds now (it never shrinks; extractions reuse it). */
    get memoryBytes() {
      return module.HEAPU8.buffer.byteLength;
    },
  };
}
