// The lights as the tool's table shows them: their place in the list, their rank among the
// component's lights, elevation, azimuth and direction (the energy direction, where the light
// is), colour, intensity, pixels.

import { elevationAzimuth } from './directions.js';
import { rankColour } from './image_view.js';
import { fixedText, significantText } from './number_text.js';

// The JSON holds the component's single-precision fields as their shortest text: Math.fround
// gives back the float itself, whose exact value the tool's table rounds.
const fixed = (value, digits) => (value === null ? 'null' : fixedText(value, digits));
const general = (value) => (value === null ? 'null' : significantText(Math.fround(value), 4));

export function fillLightTable(body, lights) {
  const rows = lights.map((light, index) => {
    const direction = light.energyDirection;
    const [elevation, azimuth] = elevationAzimuth(direction);
    const [r, g, b] = rankColour(index + 1);
    const cells = [
      `<span class="swatch" style="background: rgb(${r}, ${g}, ${b})"></span>${index + 1}`,
      String(light.rank ?? index + 1), fixed(elevation, 2), fixed(azimuth, 2),
      direction.map((c) => fixed(c, 4)).join(' '),
      light.colour.slice(0, 3).map(general).join(' '),
      general(light.intensity), String(light.pixelCount),
    ];
    return `<tr>${cells.map((cell) => `<td>${cell}</td>`).join('')}</tr>`;
  });
  body.innerHTML = rows.join('');
}
