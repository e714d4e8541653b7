// A control for every extraction setting; their state as the server's query parameters (the
// tool's long option names, viewer/server/settings_query.h). Settings of the server's table
// that have no control of their own here get a text field, so none is ever out of reach.

// The threshold slider moves on a logarithmic scale over [0, 1000]: an absolute threshold
// 10^(s / 250 - 2), from 0.01 to 100; a relative one 10^(s / 500 - 2), from 0.01 to 1.
const DECADES_PER_STEP = { absolute: 1 / 250, relative: 1 / 500 };

export function thresholdAt(position, relative = false) {
  const scale = DECADES_PER_STEP[relative ? 'relative' : 'absolute'];
  return Number(Math.pow(10, position * scale - 2).toPrecision(3));
}

export function positionOfThreshold(threshold, relative = false) {
  const scale = DECADES_PER_STEP[relative ? 'relative' : 'absolute'];
  const clamped = Math.max(0.01, Math.min(relative ? 1 : 100, threshold));
  return Math.round((Math.log10(clamped) + 2) / scale);
}

const MODES = ['clamp', 'blackout', 'none'];

// The settings with a control of their own: name -> id of the input that shows its help.
const OWN_CONTROLS = {
  threshold: 'threshold', 'threshold-relative': 'relative', lights: 'lights',
  'min-share': 'min-share', 'min-pixels': 'min-pixels', mode: 'mode', reduction: 'reduction',
  'no-blur': 'blur', 'no-dilate': 'dilate', 'dilation-passes': 'dilation-passes',
  'no-solid-angle': 'solid-angle', 'dome-height': 'dome-height', 'dome-radius': 'dome-radius',
  orientation: 'orientation', rotate: 'rotations', 'repair-non-finite': 'repair',
};

export class Controls {
  /** `root` holds the inputs by id (index.html); `table` is the server's setting table. */
  constructor(root, table, onChange) {
    this.root = root;
    this.input = (id) => root.querySelector(`#${id}`);
    this.extra = [];
    for (const row of table) {
      const id = OWN_CONTROLS[row.name];
      if (id) {
        this.input(id).title = `--${row.name}: ${row.help} (${row.range})`;
      } else {
        this.addTextField(row);
      }
    }
    for (const element of root.querySelectorAll('input, select')) {
      element.addEventListener('input', () => this.changed(element, onChange));
    }
    // The tool's defaults, from its table: a control starts where the option does
    this.apply(table.filter((row) => row.default !== '' && row.kind !== 'flag')
      .map((row) => [row.name, row.default]));
  }

  addTextField(row) {
    const label = document.createElement('label');
    label.textContent = row.name;
    const input = document.createElement('input');
    input.type = 'text';
    input.id = `setting-${row.name}`;
    input.placeholder = row.default;
    input.title = `--${row.name}: ${row.help} (${row.range})`;
    label.appendChild(input);
    const line = document.createElement('div');
    line.className = 'row';
    line.appendChild(label);
    this.input('more').appendChild(line);
    this.input('more').hidden = false;
    this.extra.push([row.name, input]);
  }

  relative() {
    return this.input('relative').checked;
  }

  changed(element, onChange) {
    if (element.id === 'threshold-slider') {
      this.input('threshold').value = String(thresholdAt(Number(element.value), this.relative()));
    } else if (element.id === 'threshold' || element.id === 'relative') {
      const value = Number(this.input('threshold').value);
      if (Number.isFinite(value) && value > 0) {
        this.input('threshold-slider').value = String(positionOfThreshold(value, this.relative()));
      }
    } else if (element.id === 'all-lights') {
      this.input('lights').disabled = element.checked;
    }
    for (const id of ['turn', 'tilt']) {
      this.input(`${id}-value`).textContent = `${this.input(id).value}°`;
    }
    onChange();
  }

  /** Sets the controls from the settings `view` was started with ([name, value] pairs). */
  apply(settings) {
    const rotations = [];
    const setThreshold = (value, relative) => {
      this.input('relative').checked = relative;
      this.input('threshold').value = value;
      this.input('threshold-slider').value = String(positionOfThreshold(Number(value), relative));
    };
    for (const [name, value] of settings) {
      const on = value !== 'false';
      switch (name) {
        case 'threshold': setThreshold(value, false); break;
        case 'threshold-relative': setThreshold(value, true); break;
        case 'lights':
          this.input('all-lights').checked = value === 'all';
          this.input('lights').disabled = value === 'all';
          if (value !== 'all') this.input('lights').value = value;
          break;
        case 'mode':
          this.input('mode').value = MODES.includes(value) ? value
            : ({ 0: 'clamp', 1: 'blackout' }[Number(value)] ?? 'none');
          break;
        case 'no-blur': this.input('blur').checked = !on; break;
        case 'no-dilate': this.input('dilate').checked = !on; break;
        case 'no-solid-angle': this.input('solid-angle').checked = !on; break;
        case 'repair-non-finite': this.input('repair').checked = on; break;
        case 'rotate': rotations.push(value); break;
        default: {
          const input = this.input(OWN_CONTROLS[name] ?? `setting-${name}`);
          if (input) input.value = value;
        }
      }
    }
    this.input('rotations').value = rotations.join(' ');
  }

  /** The query parameters of the current settings, as [name, value] pairs. */
  settings() {
    const settings = [];
    const value = (id) => this.input(id).value.trim();
    settings.push([this.relative() ? 'threshold-relative' : 'threshold', value('threshold')]);
    settings.push(['lights', this.input('all-lights').checked ? 'all' : value('lights')]);
    settings.push(['min-share', value('min-share')]);
    settings.push(['min-pixels', value('min-pixels')]);
    settings.push(['mode', value('mode')]);
    settings.push(['reduction', value('reduction')]);
    if (!this.input('blur').checked) settings.push(['no-blur', 'true']);
    if (!this.input('dilate').checked) settings.push(['no-dilate', 'true']);
    settings.push(['dilation-passes', value('dilation-passes')]);
    if (!this.input('solid-angle').checked) settings.push(['no-solid-angle', 'true']);
    if (value('orientation') !== '') settings.push(['orientation', value('orientation')]);
    for (const rotation of value('rotations').split(/\s+/).filter((r) => r !== '')) {
      settings.push(['rotate', rotation]);
    }
    if (Number(value('turn')) !== 0) settings.push(['rotate', `z:${value('turn')}`]);
    if (Number(value('tilt')) !== 0) settings.push(['rotate', `x:${value('tilt')}`]);
    settings.push(['dome-height', value('dome-height')]);
    settings.push(['dome-radius', value('dome-radius')]);
    if (this.input('repair').checked) settings.push(['repair-non-finite', 'true']);
    for (const [name, input] of this.extra) {
      if (input.value.trim() !== '') settings.push([name, input.value.trim()]);
    }
    return settings;
  }
}

/** [name, value] pairs as a query string. */
export function queryString(settings) {
  return settings.map(([name, value]) =>
    `${encodeURIComponent(name)}=${encodeURIComponent(value)}`).join('&');
}
