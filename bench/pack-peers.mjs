// Packs the benchmark's rectangle files with the two npm peers, maxrects-packer
// and potpack, and prints one line per file and peer:
//   PEER FILE OCCUPANCY MILLISECONDS PAGES
// (occupancy "-" where the peer cannot keep to the file's page size). The time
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

function readRects(file) {
  const numbers = readFileSync(file, 'utf8').trim().split(/\s+/).map(Number);
  const [maxSide, pages, count] = numbers;
  const rects = [];
  for (let index = 0; index < count; ++index)
    rects.push({ width: numbers[3 + 3 * index], height: numbers[4 + 3 * index] });
  return { maxSide, pages: pages === 1, rects };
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

// maxrects-packer's packing logics, the best kept; bins sized to what they
// hold, neither powers of two nor square.
function maxrects(set) {
  let best = null;
  const logics = large(set) ? [PACKING_LOGIC.MAX_EDGE]
                            : [PACKING_LOGIC.MAX_EDGE, PACKING_LOGIC.MAX_AREA, PACKING_LOGIC.FILL_WIDTH];
  for (const logic of logics) {
    const { result, ms } = timed(set, () => {
      const packer = new MaxRectsPacker(set.maxSide, set.maxSide, 0,
        { smart: true, pot: false, square: false, allowRotation: false, border: 0, logic });
      packer.addArray(set.rects.map((rect) => ({ width: rect.width, height: rect.height })));
      return packer.bins;
    });
    let pageArea = 0, placed = 0;
    for (const bin of result) {
      let right = 0, bottom = 0;
      for (const rect of bin.rects) {
        right = Math.max(right, rect.x + rect.width);
        bottom = Math.max(bottom, rect.y + rect.height);
        ++placed;
      }
      pageArea += right * bottom;
    }
    if (placed !== set.rects.length || (!set.pages && result.length !== 1)) continue;
    const occupancy = area(set.rects) / pageArea;
    if (!best || occupancy > best.occupancy) best = { occupancy, ms, pages: result.length };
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
  return { occupancy: area(set.rects) / (result.w * result.h), ms, pages: 1 };
}

for (const file of files) {
  const set = readRects(file);
  for (const [name, peer] of [['maxrects-packer', maxrects], ['potpack', pot]]) {
    const got = peer(set);
    console.log(got ? `${name} ${file} ${got.occupancy.toFixed(6)} ${got.ms.toFixed(3)} ${got.pages}`
                    : `${name} ${file} - - -`);
  }
}
