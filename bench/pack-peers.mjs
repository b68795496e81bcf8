// Packs the benchmark's rectangle files with the three npm peers,
// maxrects-packer, potpack and bin-pack, and prints one line per file and peer:
//   PEER FILE OCCUPANCY MILLISECONDS PAGES
// (occupancy "-" where the peer cannot keep to the file's page size). Each page
// is as large as what its rectangles reach, rounded up to powers of two and
// made square where the file asks, for every peer alike. The time
// is the median of RUNS after one run to warm the JIT up; on files of more than
// 2000 rectangles, of one run. maxrects-packer runs each of its three packing
// logics and keeps the best, but on those larger files its default alone: the
// others take minutes there (its time grows faster than the square of the
// count). Usage: node pack-peers.mjs NODE_MODULES RUNS FILE... ;
// scripts/bench-pack installs the packages into the build folder and runs it.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [modules, runsText, ...files] = process.argv.slice(2);
const runs = Number(runsText);
// Both are ES modules; maxrects-packer's CommonJS build does not load as one.
const load = (file) => import(pathToFileURL(path.join(modules, file)).href);
const { MaxRectsPacker, PACKING_LOGIC } = await load('maxrects-packer/dist/maxrects-packer.mjs');
const potpack = (await load('potpack/index.js')).default;
// bin-pack is CommonJS.
const binPack = (await load('bin-pack/index.js')).default;

function readRects(file) {
  const numbers = readFileSync(file, 'utf8').trim().split(/\s+/).map(Number);
  const [maxSide, pages, count, pot, square] = numbers;
  const rects = [];
  for (let index = 0; index < count; ++index)
    rects.push({ width: numbers[5 + 3 * index], height: numbers[6 + 3 * index] });
  return { maxSide, pages: pages === 1, pot: pot === 1, square: square === 1, rects };
}

// The area of a page whose rectangles reach right x bottom, rounded as the set asks.
function pageArea(set, right, bottom) {
  const round = (side) => { let power = 1; while (power < side) power *= 2; return set.pot ? power : side; };
  let width = round(right), height = round(bottom);
  if (set.square) width = height = Math.max(width, height);
  return width * height;
}

const large = (set) => set.rects.length > 2000;

// The median time of the runs, and the last result.
function timed(set, pack) {
  let result = large(set) ? null : pack();
  const times = [];
  for (let run = 0; run < (large(set) ? 1 : runs); ++run) {
    const start = process.hrtime.bigint();
    result = pack();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return { result, ms: times[Math.floor(times.length / 2)] };
}

const area = (rects) => rects.reduce((sum, rect) => sum + rect.width * rect.height, 0);

// maxrects-packer's packing logics, the best kept (the fewest pages, then the
// least area); bins sized to what they hold, powers of two and square where
// the set asks.
function maxrects(set) {
  let best = null;
  const logics = large(set) ? [PACKING_LOGIC.MAX_EDGE]
                            : [PACKING_LOGIC.MAX_EDGE, PACKING_LOGIC.MAX_AREA, PACKING_LOGIC.FILL_WIDTH];
  for (const logic of logics) {
    const { result, ms } = timed(set, () => {
      const packer = new MaxRectsPacker(set.maxSide, set.maxSide, 0,
        { smart: true, pot: set.pot, square: set.square, allowRotation: false, border: 0, logic });
      packer.addArray(set.rects.map((rect) => ({ width: rect.width, height: rect.height })));
      return packer.bins;
    });
    let pagesArea = 0, placed = 0;
    for (const bin of result) {
      let right = 0, bottom = 0;
      for (const rect of bin.rects) {
        right = Math.max(right, rect.x + rect.width);
        bottom = Math.max(bottom, rect.y + rect.height);
        ++placed;
      }
      pagesArea += pageArea(set, right, bottom);
    }
    if (placed !== set.rects.length || (!set.pages && result.length !== 1)) continue;
    const occupancy = area(set.rects) / pagesArea;
    if (!best || result.length < best.pages || (result.length === best.pages && occupancy > best.occupancy))
      best = { occupancy, ms, pages: result.length };
  }
  return best;
}

// One page as near a square as potpack makes it; no page limit, so no pages.
function pot(set) {
  const { result, ms } = timed(set, () => {
    const boxes = set.rects.map((rect) => ({ w: rect.width, h: rect.height }));
    return potpack(boxes);
  });
  if (set.pages || result.w > set.maxSide || result.h > set.maxSide) return null;
  return { occupancy: area(set.rects) / pageArea(set, result.w, result.h), ms, pages: 1 };
}

// bin-pack's growing binary tree (a guillotine packer), the largest area
// first: one page, grown to what it holds, with no page limit, so no pages. Its
// search recurses as deep as the tree, which a large set may take past node's
// stack: then it takes no part.
function growing(set) {
  if (set.pages) return null;
  let packed;
  try {
    packed = timed(set, () => binPack(set.rects.map((rect) => ({ width: rect.width, height: rect.height }))));
  } catch (error) {
    return null;
  }
  const { result, ms } = packed;
  if (result.width > set.maxSide || result.height > set.maxSide) return null;
  return { occupancy: area(set.rects) / pageArea(set, result.width, result.height), ms, pages: 1 };
}

for (const file of files) {
  const set = readRects(file);
  for (const [name, peer] of [['maxrects-packer', maxrects], ['potpack', pot], ['bin-pack', growing]]) {
    const got = peer(set);
    console.log(got ? `${name} ${file} ${got.occupancy.toFixed(6)} ${got.ms.toFixed(3)} ${got.pages}`
                    : `${name} ${file} - - -`);
  }
}
