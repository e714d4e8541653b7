// The README's three.js example: the first js block under "### three.js in a page".
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export function readmeExample() {
  const readme = readFileSync(path.join(root, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('### three.js in a page'));
  const block = section.match(/```js\n([\s\S]*?)```/);
  assert.ok(block, 'README: no js block under "### three.js in a page"');
  return block[1];
}
