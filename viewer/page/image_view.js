// The equirectangular picture: tonemapped floats, each kept light's area outlined in its
// rank's colour, and a numbered cross at each light's centroid.

import { isOutline } from './areas.js';
import { toneMap } from './tonemap.js';

// The tool's preview colours, one per rank, repeating after the last.
export const RANK_COLOURS = [
  [255, 220, 0], [0, 230, 255], [255, 70, 200], [90, 255, 90],
  [255, 140, 0], [160, 120, 255], [255, 60, 60], [200, 255, 180],
];

export function rankColour(rank) {
  return RANK_COLOURS[(rank - 1) % RANK_COLOURS.length];
}

export class ImageView {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d');
    this.toned = null;
  }

  /** Tonemaps `image` at `exposure` stops; the picture the sphere view shows too. */
  setImage(image, exposure) {
    if (this.canvas.width !== image.width || this.canvas.height !== image.height) {
      this.canvas.width = image.width;
      this.canvas.height = image.height;
    }
    this.toned = this.context.createImageData(image.width, image.height);
    toneMap(image, exposure, this.toned.data);
  }

  /** Draws the tonemapped picture with the areas and markers of `numbered` (areas.js). */
  draw(numbered) {
    if (!this.toned) return;
    const { width, height } = this.canvas;
    const frame = new ImageData(new Uint8ClampedArray(this.toned.data), width, height);
    if (numbered) {
      const { labels, rankOfArea } = numbered;
      for (let i = 0; i < labels.length; ++i) {
        if (labels[i] >= 0 && rankOfArea[labels[i]] > 0 && isOutline(labels, width, height, i)) {
          frame.data.set(rankColour(rankOfArea[labels[i]]), i * 4);
        }
      }
    }
    this.context.putImageData(frame, 0, 0);
    if (!numbered) return;
    const context = this.context;
    const arm = Math.max(6, Math.round(width / 120));
    context.font = `bold ${Math.round(arm * 2)}px sans-serif`;
    context.lineJoin = 'round';
    for (const light of numbered.lights) {
      const [x, y] = light.cell;
      const [r, g, b] = rankColour(light.rank);
      context.lineWidth = 4;
      context.strokeStyle = 'black';
      context.beginPath();
      context.moveTo(x - arm, y + 0.5); context.lineTo(x + arm, y + 0.5);
      context.moveTo(x + 0.5, y - arm); context.lineTo(x + 0.5, y + arm);
      context.stroke();
      context.lineWidth = 2;
      context.strokeStyle = `rgb(${r}, ${g}, ${b})`;
      context.stroke();
      context.lineWidth = 3;
      context.strokeStyle = 'black';
      context.strokeText(String(light.rank), x + arm + 2, y - 2);
      context.fillStyle = `rgb(${r}, ${g}, ${b})`;
      context.fillText(String(light.rank), x + arm + 2, y - 2);
    }
  }
}
