// The lights as the tool's table shows them: rank, elevation, azimuth, direction, colour,
// intensity, pixels.

import { elevationAzimuth } from './directions.js';
import { rankColour } from './image_view.js';

const fixed = (value, digits) => (value === null ? 'null' : value.toFixed(digits));
const general = (value) => (value === null ? 'null' : Number(value.toPrecision(4)).toString());

export function fillLightTable(body, lights) {
  const rows = lights.map((light, index) => {
    const [elevation, azimuth] = elevationAzimuth(light.direction);
    const [r, g, b] = rankColour(index + 1);
    const cells = [
      `<span class="swatch" style="background: rgb(${r}, ${g}, ${b})"></span>${index + 1}`,
      fixed(elevation, 2), fixed(azimuth, 2),
      light.direction.map((c) => fixed(c, 4)).join(' '),
      light.colour.slice(0, 3).map(general).join(' '),
      general(light.intensity), String(light.pixelCount),
    ];
    return `<tr>${cells.map((cell) => `<td>${cell}</td>`).join('')}</tr>`;
  });
  body.innerHTML = rows.join('');
}
