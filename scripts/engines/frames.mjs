// What a game should show for each frame of a check run, and the comparison
// with what a reader drew. The expectation comes from the run's source specs
// alone (range, facet, flip, reversal), never from an atlas: a frame as shown is
// its file's pixels, those outside the facet transparent, mirrored for a flipped
// source, in a box of the file's size; trimming only drops transparent pixels.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

let PNG;
export function usePngjs(readersModules) {
  PNG = createRequire(path.join(readersModules, 'pngjs', 'package.json'))('pngjs').PNG;
}

export const FRAME_COUNTS = { walk: 8, blink: 4, coin: 4 };

// One source of a case: frames First..Last of examples/<Seq>.png.
export function source(seq, options = {}) {
  return { seq, first: 0, last: FRAME_COUNTS[seq] - 1, facet: null, flip: false, reverse: false, name: seq, ...options };
}

export function specOf(src) {
  const facet = src.facet ? '&' + src.facet.join(',') : '';
  return `${src.reverse ? '?' : ''}${src.flip ? '!' : ''}examples/${src.seq}.png=${src.first}-${src.last}${facet}&name=${src.name}`;
}

const pad4 = i => String(i).padStart(4, '0');

// The run's frames as the atlas should key them, and its animations: each
// source's frames in playing order, a file's second appearance keyed "#2".
export function expectRun(sources) {
  const keys = new Map();
  const animations = new Map();
  const seen = new Map();
  for (const src of sources) {
    const list = [];
    const numbers = [];
    for (let n = src.first; n <= src.last; n++) numbers.push(n);
    if (src.reverse) numbers.reverse();
    for (const n of numbers) {
      const file = `examples/${src.seq}${pad4(n)}.png`;
      const count = (seen.get(file) || 0) + 1;
      seen.set(file, count);
      const key = count === 1 ? file : `${file}#${count}`;
      const ref = { key, file, facet: src.facet, flip: src.flip, animation: src.name, index: list.length };
      keys.set(key, ref);
      list.push(ref);
    }
    animations.set(src.name, list);
  }
  return { keys, animations, names: nameTable(keys, animations) };
}

// Formats that key frames otherwise than by file (Sparrow's prefix and number,
// a CSS class) are matched by these spellings; a spelling that two frames share
// is ambiguous and matches neither.
function nameTable(keys, animations) {
  const table = new Map();
  const add = (name, key) => {
    for (const spelling of [name, name.replace(/[^A-Za-z0-9_-]/g, '-'), name.replace(/[^A-Za-z0-9_-]/g, '_')]) {
      const known = table.get(spelling);
      table.set(spelling, known === undefined || known === key ? key : null);
    }
  };
  for (const key of keys.keys()) {
    add(key, key);
    add(key.replace(/\.png(#\d+)?$/, '$1'), key);
  }
  for (const [name, list] of animations)
    list.forEach((ref, i) => {
      for (const separator of ['', '_', '-'])
        for (const number of [pad4(i), String(i)]) add(name + separator + number, ref.key);
    });
  return table;
}

// The frame a reader's name (and, for Spine's index:, number) stands for.
export function resolveName(run, name, index = -1) {
  if (index >= 0) {
    const list = run.animations.get(name);
    if (list && index < list.length) return list[index];
  }
  const key = run.names.get(name);
  return key ? run.keys.get(key) : null;
}

const decoded = new Map();
export function readPng(file) {
  if (!decoded.has(file)) {
    const image = PNG.sync.read(fs.readFileSync(file));
    decoded.set(file, { width: image.width, height: image.height, data: image.data });
  }
  return decoded.get(file);
}

export function decodePng(buffer) {
  const image = PNG.sync.read(buffer);
  return { width: image.width, height: image.height, data: image.data };
}

export function shownFrame(caseDir, ref) {
  const file = readPng(path.join(caseDir, ref.file));
  const { width, height } = file;
  const data = Buffer.alloc(width * height * 4);
  const [fx, fy, fw, fh] = ref.facet || [0, 0, width, height];
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      if (x < fx || x >= fx + fw || y < fy || y >= fy + fh) continue;
      const to = (y * width + (ref.flip ? width - 1 - x : x)) * 4;
      file.data.copy(data, to, (y * width + x) * 4, (y * width + x) * 4 + 4);
    }
  return { width, height, data };
}

const rgba = (data, i) => `rgba(${data[i]},${data[i + 1]},${data[i + 2]},${data[i + 3]})`;

// The first pixel where a drawn frame differs from the frame as shown, or null.
// Readers hand back colours that were multiplied by their alpha on the way (a
// canvas, a render texture), so a colour may be off by about 255/alpha where
// alpha is below 255; alpha itself and opaque pixels must match exactly, and
// the colour of a wholly transparent pixel does not count.
export function firstDifference(got, want) {
  if (got.width !== want.width || got.height !== want.height)
    return `drawn ${got.width} × ${got.height}, the frame is ${want.width} × ${want.height}`;
  for (let i = 0; i < want.data.length; i += 4) {
    const alpha = want.data[i + 3];
    let same = got.data[i + 3] === alpha;
    if (same && alpha > 0) {
      const tolerance = alpha === 255 ? 0 : Math.ceil(255 / alpha);
      for (let c = 0; c < 3; c++) same = same && Math.abs(got.data[i + c] - want.data[i + c]) <= tolerance;
    }
    if (!same) {
      const p = i / 4;
      return `at ${p % want.width},${Math.floor(p / want.width)} shows ${rgba(got.data, i)}, the frame has ${rgba(want.data, i)}`;
    }
  }
  return null;
}

// Judges one reader's drawing of one run: every frame it drew (by name) and
// every animation it built (null where the reader builds none) must show what
// the run's frames show, and every frame of the run must be among them.
// Returns { ok, detail }.
export function judge(caseDir, run, drawn, animations) {
  const covered = new Set();
  const lookup = new Map();
  for (const frame of drawn) {
    const ref = resolveName(run, frame.name, frame.index ?? -1);
    const label = frame.index >= 0 ? `${frame.name} index ${frame.index}` : frame.name;
    if (!ref) return { ok: false, detail: `frame "${label}" is no frame of the run` };
    const difference = firstDifference(frame, shownFrame(caseDir, ref));
    if (difference) return { ok: false, detail: `${label}: ${difference}` };
    covered.add(ref.key);
    lookup.set(frame.name, frame);
  }
  let animationCount = 0;
  if (animations) {
    for (const name of Object.keys(animations))
      if (!run.animations.has(name)) return { ok: false, detail: `animation "${name}" is no animation of the run` };
    for (const [name, list] of run.animations) {
      const got = animations[name];
      if (!got) return { ok: false, detail: `animation "${name}" is missing` };
      if (got.length !== list.length) return { ok: false, detail: `animation "${name}" has ${got.length} frames, the run ${list.length}` };
      for (let i = 0; i < list.length; i++) {
        const frame = typeof got[i] === 'string' ? lookup.get(got[i]) : got[i];
        if (!frame) return { ok: false, detail: `animation "${name}" frame ${i}, "${got[i]}", was not drawn` };
        const difference = firstDifference(frame, shownFrame(caseDir, list[i]));
        if (difference) return { ok: false, detail: `animation "${name}" frame ${i} (${list[i].key}): ${difference}` };
        covered.add(list[i].key);
      }
      animationCount++;
    }
  }
  for (const key of run.keys.keys())
    if (!covered.has(key)) return { ok: false, detail: `frame ${key} is missing` };
  const frames = drawn.length || run.keys.size;
  return { ok: true, detail: `${frames} frames${animations ? `, ${animationCount} animations` : ''} match` };
}
