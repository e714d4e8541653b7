// The viewer's page: fetches the picture and the lights for the current settings and keeps
// the picture, the 3-D view and the table in step. Every change asks again after a short
// pause; an answer that a newer request has overtaken is dropped (latest wins), and the page
// stays responsive meanwhile since the server extracts off the page's thread.

import { numberAreas } from './areas.js';
import { Controls, queryString } from './controls.js';
import { ImageView } from './image_view.js';
import { fillLightTable } from './light_table.js';
import { SphereView } from './sphere_view.js';
import { decodeImage, decodeMask } from './wire.js';

const DEBOUNCE_MS = 120;

const $ = (id) => document.getElementById(id);

async function fetchOk(url, signal) {
  const response = await fetch(url, { signal });
  if (!response.ok) {
    let message = `${response.status} ${response.statusText}`;
    try {
      message = (await response.json()).error;
    } catch {
      // not a JSON answer: keep the status line
    }
    throw new Error(message);
  }
  return response;
}

class Viewer {
  constructor(session, table) {
    this.session = session;
    this.imageView = new ImageView($('picture'));
    this.sphereView = new SphereView($('sphere'));
    this.controls = new Controls($('settings'), table, () => this.schedule());
    this.controls.apply(session.settings);
    this.pictures = new Map();  // which -> decoded image, for the current settings
    this.latest = 0;
    this.abort = null;
    this.timer = null;
    this.state = { requests: 0, answered: 0, json: null, lights: [], error: null };
    window.viewerState = this.state;

    // Retoning follows the slider at most once a frame.
    $('exposure').addEventListener('input', () => {
      if (this.retoneFrame) return;
      this.retoneFrame = requestAnimationFrame(() => {
        this.retoneFrame = 0;
        this.redraw(true);
      });
    });
    for (const radio of document.querySelectorAll('input[name="which"]')) {
      radio.addEventListener('change', () => this.refresh());
    }
    $('download-json').addEventListener('click', () => this.downloadJson());
    $('source-name').textContent = `${session.source} (${session.width} × ${session.height})`;
    this.refresh();
  }

  which() {
    return document.querySelector('input[name="which"]:checked').value;
  }

  schedule() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.refresh(), DEBOUNCE_MS);
  }

  async refresh() {
    const request = ++this.latest;
    this.abort?.abort();
    const abort = new AbortController();
    this.abort = abort;
    const query = queryString(this.controls.settings());
    const which = this.which();
    this.state.requests += 1;
    $('status').textContent = 'extracting…';
    try {
      const [json, settings, mask, picture] = await Promise.all([
        fetchOk(`/api/extract?${query}`, abort.signal).then((r) => r.text()),
        fetchOk(`/api/settings?${query}`, abort.signal).then((r) => r.json()),
        fetchOk(`/api/areas?${query}`, abort.signal).then((r) => r.arrayBuffer()),
        this.picture(which, query, abort.signal),
      ]);
      if (request !== this.latest) return;
      const result = JSON.parse(json);
      this.json = json;
      this.mask = decodeMask(mask);
      this.numbered = numberAreas(this.mask, result.lights);
      this.shown = picture;
      fillLightTable($('lights-body'), result.lights);
      this.sphereView.setLights(result.lights, settings.orientation);
      this.redraw(true);
      $('download-processed').href = `/api/download?format=exr&${query}`;
      for (const format of ['gltf', 'usda', 'ibl', 'blender']) {
        $(`download-${format}`).href = `/api/export?format=${format}&${query}`;
      }
      $('status').textContent = `map maximum ${result.mapMaximum}, ${result.lights.length} light${result.lights.length === 1 ? '' : 's'}`;
      $('status').classList.remove('error');
      const warnings = [...settings.warnings];
      if (result.run?.nonFinitePixels > 0 && !result.run.nonFiniteRepaired) {
        warnings.push(`${result.run.nonFinitePixels} non-finite pixels (see "repair non-finite pixels")`);
      }
      $('warnings').textContent = warnings.join(' ');
      Object.assign(this.state, {
        answered: this.state.answered + 1, json, lights: result.lights, error: null,
        orientation: settings.orientation, markers: this.sphereView.markerPositions,
      });
    } catch (error) {
      if (request !== this.latest || error.name === 'AbortError') return;
      $('status').textContent = error.message;
      $('status').classList.add('error');
      this.state.error = error.message;
    }
  }

  async picture(which, query, signal) {
    const key = which === 'source' ? 'source' : `${which}?${query}`;
    if (!this.pictures.has(key)) {
      const extra = which === 'source' ? '' : `&${query}`;
      const buffer = await fetchOk(`/api/image?which=${which}${extra}`, signal)
        .then((r) => r.arrayBuffer());
      if (which !== 'source') {
        for (const old of [...this.pictures.keys()]) if (old !== 'source') this.pictures.delete(old);
      }
      this.pictures.set(key, decodeImage(buffer));
    }
    return this.pictures.get(key);
  }

  redraw(retone) {
    if (!this.shown) return;
    const exposure = Number($('exposure').value);
    $('exposure-value').textContent = `${exposure > 0 ? '+' : ''}${exposure} EV`;
    if (retone) {
      this.imageView.setImage(this.shown, exposure);
      this.sphereView.setPicture(this.imageView.toned);
    }
    this.imageView.draw(this.numbered);
  }

  downloadJson() {
    if (!this.json) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([this.json], { type: 'application/json' }));
    link.download = `${this.session.source.replace(/^.*[\\/]/, '').replace(/\.[^.]*$/, '')}-lights.json`;
    link.click();
    URL.revokeObjectURL(link.href);
  }
}

Promise.all(['/api/session', '/api/setting-table'].map((url) => fetchOk(url).then((r) => r.json())))
  .then(([session, table]) => new Viewer(session, table))
  .catch((error) => {
    $('status').textContent = `cannot start: ${error.message}`;
    $('status').classList.add('error');
  });
