// The texture steps in a real engine, PixiJS in Chromium: scale variants load
// at the resolution PixiJS gives them (8 from meta.scale, 7 from the @2x or
// @1x of the name), each frame the same size in points in both and the @1x
// frames the frame files halved; premultiplied sheets show
// the frames' colours when loaded as premultiplied (and not otherwise, which
// the check must see); and bled edges keep their colour when a sprite is drawn
// at half size with linear filtering on straight alpha, where kept edges show
// the colour under the transparent pixels (which the check must see too).
// check.mjs runs these with the atlas checks; it hands in its browser.
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { source, specOf, expectRun, judge, resolveName, shownFrame } from './frames.mjs';

const SOURCES = [source('walk'), source('walk', { flip: true, facet: [0, 2, 20, 30], name: 'walk_left' }), source('blink'),
  source('coin')];

function runFrameloom(options, caseDir, args) {
  const ran = spawnSync(options.frameloom, ['-q', ...args], { cwd: caseDir, encoding: 'utf8' });
  if (ran.status === 0) return null;
  const said = (ran.stderr || '').trim().split('\n').pop();
  return `frameloom ended with ${ran.status ?? ran.signal}: ${said}`;
}

// A drawn frame's pixels; from PixiJS 8, whose render textures hold colour
// multiplied by alpha, divided again.
function decoded(frame, major) {
  const data = Buffer.from(frame.rgba || '', 'base64');
  if (major >= 8)
    for (let i = 0; i < data.length; i += 4) {
      const alpha = data[i + 3];
      if (alpha > 0 && alpha < 255) for (let c = 0; c < 3; c++) data[i + c] = Math.min(255, Math.round(data[i + c] * 255 / alpha));
    }
  return { ...frame, data };
}

// A frame as shown, halved as the box filter halves it: each pixel the 2 x 2
// block's average with colour weighted by alpha.
function halved(frame) {
  const width = Math.round(frame.width / 2), height = Math.round(frame.height / 2);
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      let alpha = 0;
      const colour = [0, 0, 0];
      for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
        const i = ((2 * y + dy) * frame.width + 2 * x + dx) * 4;
        alpha += frame.data[i + 3];
        for (let c = 0; c < 3; c++) colour[c] += frame.data[i + c] * frame.data[i + 3];
      }
      const o = (y * width + x) * 4;
      data[o + 3] = Math.round(alpha / 4);
      for (let c = 0; c < 3; c++) data[o + c] = alpha ? Math.round(colour[c] / alpha) : 0;
    }
  return { width, height, data };
}

// The first pixel where a drawn @1x frame and the halved frame differ by more
// than rounding: 1 of alpha, and of colour 1 more than a colour multiplied by
// that alpha and divided again can lose.
function halfDifference(got, want) {
  if (got.width !== want.width || got.height !== want.height)
    return `drawn ${got.width} × ${got.height}, the halved frame is ${want.width} × ${want.height}`;
  for (let i = 0; i < want.data.length; i += 4) {
    const alpha = want.data[i + 3];
    let same = Math.abs(got.data[i + 3] - alpha) <= 1;
    const tolerance = 1 + (alpha === 255 ? 0 : Math.ceil(255 / Math.max(1, alpha)));
    if (same && alpha > 1) for (let c = 0; c < 3; c++) same = same && Math.abs(got.data[i + c] - want.data[i + c]) <= tolerance;
    if (!same) {
      const p = i / 4;
      return `at ${p % want.width},${Math.floor(p / want.width)} shows ${[...got.data.subarray(i, i + 4)]}, the halved frame ${[...want.data.subarray(i, i + 4)]}`;
    }
  }
  return null;
}

// The URL of a case's file as a game writes it: PixiJS reads the resolution
// from a literal @2x in the name, which an escaped %40 hides.
function plainUrl(browser, file) {
  return browser.url(file).replace(/%40/g, '@');
}

async function checkVariants(context) {
  const { browser, options, casesDir, copyExamples, report } = context;
  const caseDir = path.join(casesDir, 'variants-hash');
  fs.rmSync(caseDir, { recursive: true, force: true });
  copyExamples(caseDir);
  const failed = runFrameloom(options, caseDir, ['--pack', '--trim', '--expand', '--extrude', '1', '--variants', '@2x=1,@1x=0.5',
    '--atlas', 'sheet{v}.json', ...SOURCES.map(specOf), 'sheet{v}.webp']);
  if (failed) return report('hash', 'variants', 'frameloom', { ok: false, detail: failed });
  const run = expectRun(SOURCES);
  for (const bundle of ['pixi8', 'pixi7']) {
    const points = new Map();
    for (const [suffix, factor, named] of [['@2x', 1, 2], ['@1x', 0.5, 1]]) {
      const atlas = path.join(caseDir, `sheet${suffix}.json`);
      const { page, result } = await browser.run(bundle, 'drawPixiTextures', { atlas: plainUrl(browser, atlas) });
      await page.close();
      const major = parseInt(result.version, 10);
      const reader = `PixiJS ${result.version || bundle}, sheet${suffix}.webp`;
      const say = outcome => report('hash', 'variants', reader, outcome);
      if (result.error) { say({ ok: false, detail: result.error }); continue; }
      // PixiJS 8 takes meta.scale for the page's resolution, PixiJS 7 the @2x
      // or @1x of its name: either way each frame keeps its size in points.
      const resolution = major >= 8 ? factor : named;
      if (result.resolution !== resolution) { say({ ok: false, detail: `resolution ${result.resolution}, not ${resolution}` }); continue; }
      const frames = result.frames.map(frame => decoded(frame, major));
      let detail = null;
      for (const frame of frames) {
        const known = points.get(frame.name);
        if (known && (known[0] !== frame.points[0] || known[1] !== frame.points[1]))
          detail = detail || `${frame.name} is ${frame.points.join(' × ')} points, at @2x ${known.join(' × ')}`;
        points.set(frame.name, frame.points);
      }
      if (detail) { say({ ok: false, detail }); continue; }
      if (factor === 1) {
        const outcome = judge(caseDir, run, frames, null);
        say({ ...outcome, detail: `resolution ${resolution}: ${outcome.detail}` });
        continue;
      }
      for (const frame of frames) {
        const ref = resolveName(run, frame.name);
        const difference = ref ? halfDifference(frame, halved(shownFrame(caseDir, ref))) : 'no frame of the run';
        if (difference) { detail = `${frame.name}: ${difference}`; break; }
      }
      say(detail ? { ok: false, detail }
        : { ok: true, detail: `resolution ${resolution}: ${frames.length} frames the same size in points as at @2x, each its frame halved` });
    }
  }
}

async function checkPremultiplied(context) {
  const { browser, options, casesDir, copyExamples, report } = context;
  const caseDir = path.join(casesDir, 'premultiplied-hash');
  fs.rmSync(caseDir, { recursive: true, force: true });
  copyExamples(caseDir);
  const failed = runFrameloom(options, caseDir, ['--alpha', 'premultiply', '--pack', '--trim', '--expand', '--extrude', '1',
    '--atlas', 'sheet.json', ...SOURCES.map(specOf), 'sheet.png']);
  if (failed) return report('hash', 'premultiplied', 'frameloom', { ok: false, detail: failed });
  const run = expectRun(SOURCES);
  const atlas = JSON.parse(fs.readFileSync(path.join(caseDir, 'sheet.json'), 'utf8'));
  if (atlas.meta.premultipliedAlpha !== true)
    return report('hash', 'premultiplied', 'frameloom', { ok: false, detail: 'meta.premultipliedAlpha is not true' });
  for (const premultiplied of [true, false]) {
    const data = premultiplied ? { textureOptions: { alphaMode: 'premultiplied-alpha' } } : null;
    const { page, result } = await browser.run('pixi8', 'drawPixiTextures', { atlas: browser.url(path.join(caseDir, 'sheet.json')), data });
    await page.close();
    const reader = `PixiJS ${result.version || 8}, ${premultiplied ? 'premultiplied-alpha' : 'default alphaMode'}`;
    if (result.error) { report('hash', 'premultiplied', reader, { ok: false, detail: result.error }); continue; }
    const outcome = judge(caseDir, run, result.frames.map(frame => decoded(frame, 8)), null);
    if (premultiplied) report('hash', 'premultiplied', reader, outcome);
    // Loaded as straight colour, every edge darkens: the check must see it.
    else report('hash', 'premultiplied', reader, outcome.ok ? { ok: false, detail: `missed the colours multiplied twice: ${outcome.detail}` }
      : { ok: true, detail: `caught the colours multiplied twice: ${outcome.detail}` });
  }
}

// Where a sprite drawn at half size with linear filtering on straight alpha
// shows a colour that no visible pixel near it has: each drawn pixel with
// alpha above 0, against the pixels with alpha above 0 of the 4 x 4 block of
// the frame around the 2 x 2 it samples, channel by channel, within 2 and
// what a colour multiplied by the pixel's alpha and divided again can lose.
function fringes(drawn, frame) {
  let count = 0, first = null;
  for (let y = 0; y < drawn.height; y++)
    for (let x = 0; x < drawn.width; x++) {
      const i = (y * drawn.width + x) * 4;
      if (drawn.data[i + 3] === 0) continue;
      const low = [255, 255, 255], high = [0, 0, 0];
      for (let v = 2 * y - 1; v <= 2 * y + 2; v++)
        for (let u = 2 * x - 1; u <= 2 * x + 2; u++) {
          if (u < 0 || v < 0 || u >= frame.width || v >= frame.height) continue;
          const j = (v * frame.width + u) * 4;
          if (frame.data[j + 3] === 0) continue;
          for (let c = 0; c < 3; c++) {
            low[c] = Math.min(low[c], frame.data[j + c]);
            high[c] = Math.max(high[c], frame.data[j + c]);
          }
        }
      const slack = 2 + (drawn.data[i + 3] === 255 ? 0 : Math.ceil(255 / drawn.data[i + 3]));
      let inside = true;
      for (let c = 0; c < 3; c++) inside = inside && drawn.data[i + c] >= low[c] - slack && drawn.data[i + c] <= high[c] + slack;
      if (inside) continue;
      count++;
      first = first || `at ${x},${y} ${[...drawn.data.subarray(i, i + 4)]}, the frame's colours there ${low}..${high}`;
    }
  return { count, first };
}

async function checkBleedAtHalf(context) {
  const { browser, options, casesDir, copyExamples, report } = context;
  const caseDir = path.join(casesDir, 'bleed-hash');
  fs.rmSync(caseDir, { recursive: true, force: true });
  copyExamples(caseDir);
  const walkers = [source('walk'), source('walk', { flip: true, name: 'walk_left' })];
  const run = expectRun(walkers);
  for (const mode of ['bleed', 'keep']) {
    const failed = runFrameloom(options, caseDir, ['--alpha', mode, '--pack', '--trim', '--extrude', '2', '--padding', '1',
      '--atlas', `${mode}.json`, ...walkers.map(specOf), `${mode}.png`]);
    if (failed) { report('hash', 'bleed-half', 'frameloom', { ok: false, detail: failed }); continue; }
    // Straight alpha through the GPU's filter: the texture neither premultiplied
    // on upload nor by the browser's image decode.
    const job = { atlas: browser.url(path.join(caseDir, `${mode}.json`)), scale: 0.5, imageElements: true,
      data: { textureOptions: { alphaMode: 'no-premultiply-alpha', scaleMode: 'linear' } } };
    const { page, result } = await browser.run('pixi8', 'drawPixiTextures', job);
    await page.close();
    const reader = `PixiJS ${result.version || 8}, --alpha ${mode} at 0.5`;
    if (result.error) { report('hash', 'bleed-half', reader, { ok: false, detail: result.error }); continue; }
    if (result.alphaMode !== 'no-premultiply-alpha') {
      report('hash', 'bleed-half', reader, { ok: false, detail: `the texture's alphaMode is ${result.alphaMode}` });
      continue;
    }
    let count = 0, first = null, edges = 0;
    for (const frame of result.frames) {
      const ref = resolveName(run, frame.name);
      if (!ref) { first = first || `${frame.name} is no frame of the run`; count++; continue; }
      // The GPU filters the straight colours; PixiJS multiplies what it sampled
      // by its alpha before blending, which the division undoes.
      const drawn = decoded(frame, 8);
      for (let i = 3; i < drawn.data.length; i += 4) if (drawn.data[i] > 0 && drawn.data[i] < 255) edges++;
      const found = fringes(drawn, shownFrame(caseDir, ref));
      count += found.count;
      if (found.first && !first) first = `${frame.name} ${found.first}`;
    }
    const said = `${count} of ${edges} edge pixels of ${result.frames.length} frames show colour from under the transparent pixels`;
    if (mode === 'bleed') report('hash', 'bleed-half', reader, count ? { ok: false, detail: `${said}; first ${first}` } : { ok: true, detail: said });
    else report('hash', 'bleed-half', reader, count ? { ok: true, detail: `caught the fringe: ${said}; first ${first}` }
      : { ok: false, detail: `missed the fringe of kept edges: ${said}` });
  }
}

export async function checkTextures(context) {
  await checkVariants(context);
  await checkPremultiplied(context);
  await checkBleedAtHalf(context);
}
