// The lights' areas on the picture's grid, from the mask of the cells an extraction changed:
// 8-connected groups of changed cells (the left and right edges are one meridian), each
// numbered after the light whose centroid lies in it or, failing that, nearest to it.

import { centroidOf, positionOf } from './directions.js';

/** Labels of the changed cells (-1 elsewhere) and the number of groups. */
export function labelAreas(mask) {
  const { width, height, cells } = mask;
  const labels = new Int32Array(width * height).fill(-1);
  let count = 0;
  const stack = [];
  for (let seed = 0; seed < cells.length; ++seed) {
    if (cells[seed] === 0 || labels[seed] >= 0) continue;
    labels[seed] = count;
    stack.push(seed);
    while (stack.length > 0) {
      const index = stack.pop();
      const x = index % width;
      const y = (index - x) / width;
      for (let dy = -1; dy <= 1; ++dy) {
        const ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (let dx = -1; dx <= 1; ++dx) {
          const nx = (x + dx + width) % width;
          const neighbour = ny * width + nx;
          if (cells[neighbour] !== 0 && labels[neighbour] < 0) {
            labels[neighbour] = count;
            stack.push(neighbour);
          }
        }
      }
    }
    ++count;
  }
  return { labels, count };
}

/**
 * The lights' centroid cells, best first, and for each group of changed cells the rank of the
 * light it belongs to: the light whose centroid lies in it, else the light nearest to it.
 */
export function numberAreas(mask, lights) {
  const { width, height } = mask;
  const { labels, count } = labelAreas(mask);
  const centroids = lights.map((light) => {
    // Where the light's energy is in the image; the component's centroid can lie far from it
    const [u, t] = light.imageEnergyDirection ? positionOf(light.imageEnergyDirection) : centroidOf(light);
    return [Math.min(width - 1, Math.floor(u * width)), Math.min(height - 1, Math.floor(t * height))];
  });
  const rankOfArea = new Int32Array(count).fill(0);
  centroids.forEach(([x, y], index) => {
    const label = labels[y * width + x];
    if (label >= 0 && rankOfArea[label] === 0) rankOfArea[label] = index + 1;
  });
  if (lights.length > 0 && rankOfArea.includes(0)) {
    const sums = Array.from({ length: count }, () => [0, 0, 0]);
    for (let i = 0; i < labels.length; ++i) {
      if (labels[i] < 0) continue;
      sums[labels[i]][0] += i % width;
      sums[labels[i]][1] += Math.floor(i / width);
      sums[labels[i]][2] += 1;
    }
    for (let label = 0; label < count; ++label) {
      if (rankOfArea[label] !== 0) continue;
      const [sx, sy, n] = sums[label];
      let bestDistance = Infinity;
      centroids.forEach(([x, y], index) => {
        let dx = Math.abs(sx / n - x);
        dx = Math.min(dx, width - dx);  // across the left and right edges
        const distance = dx * dx + (sy / n - y) ** 2;
        if (distance < bestDistance) {
          bestDistance = distance;
          rankOfArea[label] = index + 1;
        }
      });
    }
  }
  return { labels, rankOfArea, lights: centroids.map((cell, i) => ({ rank: i + 1, cell })) };
}

/** Whether the cell at `index` is on the edge of its area. */
export function isOutline(labels, width, height, index) {
  const label = labels[index];
  if (label < 0) return false;
  const x = index % width;
  const y = (index - x) / width;
  if (y === 0 || y === height - 1) return true;
  const left = y * width + ((x + width - 1) % width);
  const right = y * width + ((x + 1) % width);
  return labels[left] !== label || labels[right] !== label ||
    labels[index - width] !== label || labels[index + width] !== label;
}
