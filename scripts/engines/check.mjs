// Proves frameloom's atlases in the engines' own readers: writes atlases of the
// bundled frames in every case and format, loads each in each real reader and
// compares every frame it draws with the frame file as the game should show it.
// Prints one line per format, case and reader; exits 1 on any failure.
// scripts/check-engines installs the readers and runs this; see its usage.
import fs from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import { spawnSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { usePngjs, source, specOf, expectRun, decodePng, judge, resolveName, shownFrame } from './frames.mjs';
import { loadSpine, checkSpine, sparrowImage, checkSparrowSigned, runGodot3, judgeGodot3 } from './readers.mjs';
import { checkTextures } from './textures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');

const ALL_FORMATS = ['hash', 'array', 'phaser', 'godot3', 'spine', 'sparrow', 'css', 'cocos', 'godot'];
const EXTENSION = { hash: '.json', array: '.json', phaser: '.json', godot3: '.tres', spine: '.atlas', sparrow: '.xml', css: '.css', cocos: '.plist', godot: '.tres' };
// Formats of one atlas a page; the others hold every page in one file.
const PER_PAGE = new Set(['hash', 'array', 'sparrow', 'cocos']);
const NO_RUNTIME = {
  cocos: 'no Cocos2d runtime installs here; the C++ tests check the plist',
  godot: 'no Godot 4 runtime installs here; the C++ tests check the .tres',
};
// The formats whose files the check writes by hand, to prove itself before
// frameloom writes them.
const HAND_WRITTEN = { godot3: 'hand.tres', spine: 'hand.atlas', sparrow: 'hand.xml', css: 'hand.css' };
// And each with the mistake writers of that format make, which the check must
// catch: a check that passes everything proves nothing.
const HAND_BROKEN = {
  godot3: { what: "margin's left and top swapped", edit: text => text.replace('margin = Rect2( 10, 6,', 'margin = Rect2( 6, 10,') },
  spine: { what: 'offsets y counted from the top', edit: text => text.replace(/offsets:12,4,/g, 'offsets:12,2,') },
  sparrow: { what: 'frameX and frameY positive', edit: text => text.replace('frameX="-10" frameY="-6"', 'frameX="10" frameY="6"') },
  css: { what: 'a trimmed frame without its offset', edit: text => text.replace(/(\.walk-0000 \{[^}]*?)padding: [^;]*; /, '$1') },
};

// The walker's trimmed frames are centred, so a mirrored offset equals the
// unmirrored one; each flipped source takes a facet off the centre, where a
// wrong mirroring shows.
const walk = source('walk');
// Facets of 12 x 12 over the walker and the blinker, which show different
// pixels enough to fill a hundred pages of one cell.
const MANY_FACETS = [
  ...[2, 6, 10, 14, 18].flatMap(x => [2, 8, 14, 20].map(y => source('walk', { facet: [x, y, 12, 12], name: `w${x}_${y}` }))),
  ...[2, 6, 10].flatMap(x => [2, 8].map(y => source('blink', { facet: [x, y, 12, 12], name: `b${x}_${y}` }))),
];
const CASES = [
  {
    name: 'strip', options: ['--png', '--padding', '1'],
    sources: [walk, source('walk', { first: 2, last: 5, flip: true, reverse: true, facet: [2, 0, 18, 30], name: 'back' }),
      source('walk', { facet: [8, 0, 16, 12], name: 'heads' }), source('blink')],
    atlas: 'sheet', image: 'sheet.png',
  },
  {
    name: 'packed', options: ['--png', '--pack', '--trim', '--extrude', '2', '--padding', '1', '--expand'],
    sources: [walk, source('walk', { flip: true, facet: [0, 2, 20, 30], name: 'walk_left' }), source('blink'), source('coin'),
      source('walk', { first: 0, last: 3, reverse: true, facet: [4, 4, 24, 24], name: 'rev' })],
    atlas: 'sheet', image: 'sheet.png',
  },
  {
    name: 'pages', paged: true, options: ['--png', '--pack', '--trim', '--max-size', '64', '--expand'],
    sources: [walk, source('walk', { flip: true, facet: [0, 2, 20, 30], name: 'walk_left' }), source('blink'), source('coin')],
    atlas: 'sheet', image: 'sheet{n}.png',
  },
  {
    name: 'pages-folder', paged: true, options: ['--png', '--pack', '--trim', '--max-size', '64', '--expand'],
    sources: [walk, source('walk', { flip: true, facet: [0, 2, 20, 30], name: 'walk_left' }), source('blink'), source('coin')],
    atlas: 'atl/x', image: 'img/x{n}.png',
  },
  {
    // A lossless WebP sheet, which the readers in the browser decode.
    name: 'webp', formats: ['hash', 'array', 'phaser', 'css'],
    options: ['--pack', '--trim', '--extrude', '2', '--padding', '1', '--expand'],
    sources: [walk, source('walk', { flip: true, facet: [0, 2, 20, 30], name: 'walk_left' }), source('blink'), source('coin')],
    atlas: 'sheet', image: 'sheet.webp',
  },
  {
    name: 'pages-absolute', paged: true, absolute: true, options: ['--png', '--pack', '--trim', '--max-size', '64', '--expand'],
    sources: [walk, source('walk', { flip: true, facet: [0, 2, 20, 30], name: 'walk_left' }), source('blink'), source('coin')],
    atlas: 'atl/x', image: 'img/x{n}.png',
  },
  {
    // More than a hundred pages, each with its atlas, and a depfile, saved in
    // one run: one 12 x 12 facet a page.
    name: 'pages-100', paged: true, formats: ['hash', 'phaser'], minPages: 100,
    options: ['--png', '--pack', '--max-size', '12', '--expand', '--depfile', 'x.d'],
    sources: MANY_FACETS, atlas: 'atl/x', image: 'img/x{n}.png',
  },
  {
    name: 'absolute-100', paged: true, absolute: true, formats: ['hash', 'phaser'], minPages: 100,
    options: ['--png', '--pack', '--max-size', '12', '--expand', '--depfile', 'x.d'],
    sources: MANY_FACETS, atlas: 'atl/x', image: 'img/x{n}.png',
  },
];
// The sheet the hand-written atlases describe: a strip layout, which does not
// move with the packer.
const HAND_CASE = {
  name: 'hand-written', options: ['--png', '--trim'],
  sources: [source('walk', { first: 0, last: 3, facet: [4, 6, 24, 20], name: 'walk' }),
    source('walk', { first: 4, last: 7, facet: [0, 2, 20, 26], flip: true, name: 'back' })],
  image: 'hand.png',
};

function parseArguments(argv) {
  const options = { formats: ALL_FORMATS };
  for (let i = 0; i < argv.length; i++) {
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    switch (argv[i]) {
      case '--frameloom': options.frameloom = path.resolve(value()); break;
      case '--readers': options.readers = path.resolve(value()); break;
      case '--work': options.work = path.resolve(value()); break;
      case '--chromium': options.chromium = value(); break;
      case '--godot3': options.godot3 = value(); break;
      case '--formats': {
        options.formats = value().split(',').filter(Boolean);
        const unknown = options.formats.filter(format => !ALL_FORMATS.includes(format));
        if (unknown.length) throw new Error(`unknown format ${unknown.join(', ')}; the formats: ${ALL_FORMATS.join(',')}`);
        break;
      }
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  for (const needed of ['frameloom', 'readers', 'work'])
    if (!options[needed]) throw new Error(`--${needed} is needed`);
  return options;
}

const results = [];
// A broken atlas passes when the reader's check catches its mistake.
function reportBroken(item, reader, outcome) {
  if (outcome.ok) report(item.format, item.caseName, reader, { ok: false, detail: `missed the mistake (${item.broken.what}): ${outcome.detail}` });
  else report(item.format, item.caseName, reader, { ok: true, detail: `caught ${item.broken.what}: ${outcome.detail}` });
}

function report(format, caseName, reader, outcome) {
  results.push({ format, caseName, reader, ...outcome });
  const word = outcome.skip ? 'skip' : outcome.ok ? 'pass' : 'FAIL';
  console.log(`${word}  ${format.padEnd(8)} ${caseName.padEnd(15)} ${reader.padEnd(34)} ${outcome.detail}`);
}

function copyExamples(caseDir) {
  fs.mkdirSync(path.join(caseDir, 'examples'), { recursive: true });
  // Godot need not import the frame files: the check reads them itself.
  fs.writeFileSync(path.join(caseDir, 'examples', '.gdignore'), '');
  for (const file of fs.readdirSync(path.join(root, 'examples')))
    if (file.endsWith('.png')) fs.copyFileSync(path.join(root, 'examples', file), path.join(caseDir, 'examples', file));
}

// Writes one case in one format with frameloom, in a folder of its own whose
// examples/ the frame keys name. Returns the case's files, or why none.
function writeCase(options, casesDir, testCase, format) {
  const caseDir = path.join(casesDir, `${testCase.name}-${format}`);
  fs.rmSync(caseDir, { recursive: true, force: true });
  copyExamples(caseDir);
  const name = testCase.atlas + (testCase.paged && PER_PAGE.has(format) ? '{n}' : '') + EXTENSION[format];
  const place = file => (testCase.absolute ? path.join(caseDir, file) : file);
  for (const file of [name, testCase.image]) fs.mkdirSync(path.dirname(path.join(caseDir, file)), { recursive: true });
  const args = ['-q', ...testCase.options, '--atlas-format', format, '--atlas', place(name), ...testCase.sources.map(specOf), place(testCase.image)];
  const ran = spawnSync(options.frameloom, args, { cwd: caseDir, encoding: 'utf8' });
  const said = (ran.stderr || '').trim().split('\n').pop();
  // Only the refusal of the format's name counts as not built; any other
  // status 2 (a name the format does not allow, say) is a failure.
  const refused = new RegExp(`--atlas-format (takes [^\\n]*not ${format}\\b|[^\\n]*unknown)`);
  if (ran.status === 2 && refused.test(ran.stderr || ''))
    return { skip: true, detail: `not built yet: frameloom refuses --atlas-format ${format} ("${said}")` };
  if (ran.status !== 0) return { failed: `frameloom ended with ${ran.status ?? ran.signal}: ${said}` };
  const atlases = [];
  if (name.includes('{n}')) {
    for (let n = 0; fs.existsSync(path.join(caseDir, name.replace('{n}', n))); n++) atlases.push(path.join(caseDir, name.replace('{n}', n)));
  } else {
    atlases.push(path.join(caseDir, name));
  }
  if (!atlases.length || !fs.existsSync(atlases[0])) return { failed: `frameloom wrote no ${name}` };
  if (testCase.minPages) {
    let pages = 0;
    while (fs.existsSync(path.join(caseDir, testCase.image.replace('{n}', pages)))) pages++;
    if (pages < testCase.minPages) return { failed: `frameloom wrote ${pages} pages, not at least ${testCase.minPages}` };
    if (!fs.existsSync(path.join(caseDir, 'x.d'))) return { failed: 'frameloom wrote no depfile' };
  }
  return { caseDir, atlases, run: expectRun(testCase.sources) };
}

function writeHandCase(options, casesDir) {
  const caseDir = path.join(casesDir, 'hand-written');
  fs.rmSync(caseDir, { recursive: true, force: true });
  copyExamples(caseDir);
  const ran = spawnSync(options.frameloom, ['-q', ...HAND_CASE.options, ...HAND_CASE.sources.map(specOf), HAND_CASE.image], { cwd: caseDir, encoding: 'utf8' });
  if (ran.status !== 0) return { failed: `frameloom ended with ${ran.status}: ${(ran.stderr || '').trim()}` };
  for (const [format, file] of Object.entries(HAND_WRITTEN)) {
    const text = fs.readFileSync(path.join(here, 'hand', file), 'utf8');
    fs.writeFileSync(path.join(caseDir, file), text);
    const broken = HAND_BROKEN[format].edit(text);
    if (broken === text) return { failed: `the mistake in ${file} (${HAND_BROKEN[format].what}) no longer applies` };
    fs.writeFileSync(path.join(caseDir, 'broken-' + file), broken);
  }
  return { caseDir, run: expectRun(HAND_CASE.sources) };
}

// A loopback server for the pages: the harness, the readers' bundles and the
// cases, nothing outside those folders.
function serve(roots) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.json': 'application/json', '.png': 'image/png', '.webp': 'image/webp', '.xml': 'text/xml', '.css': 'text/css' };
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const [, prefix, ...rest] = decodeURIComponent(url.pathname).split('/');
    const base = roots[prefix];
    const file = base && path.resolve(base, rest.join('/'));
    if (!file || (file !== base && !file.startsWith(base + path.sep)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const BUNDLES = {
  pixi8: 'pixi.js/dist/pixi.min.js',
  pixi7: 'pixi7/dist/pixi.min.js',
  phaser: 'phaser/dist/phaser.min.js',
};

class Browser {
  constructor(options, casesDir) {
    this.options = options;
    this.casesDir = casesDir;
  }

  async start() {
    const { chromium } = await import(pathToFileURL(path.join(this.options.readers, 'playwright-core', 'index.mjs')));
    this.server = await serve({ harness: path.join(here, 'web'), readers: this.options.readers, cases: this.casesDir });
    this.base = `http://127.0.0.1:${this.server.address().port}`;
    this.browser = await chromium.launch({
      executablePath: this.options.chromium,
      args: ['--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    return this.browser.version();
  }

  url(file) {
    return '/cases/' + path.relative(this.casesDir, file).split(path.sep).map(encodeURIComponent).join('/');
  }

  // A fresh page for every job: readers cache textures by frame name, and every
  // case names its frames alike.
  async run(bundle, call, job) {
    const page = await this.browser.newPage({ viewport: { width: 800, height: 600 } });
    const errors = [];
    let threw;
    const thrown = new Promise((resolve, reject) => { threw = reject; });
    thrown.catch(() => {}); // an error after the answer changes nothing
    page.on('pageerror', error => {
      errors.push(error.message);
      threw(new Error(`the page threw: ${error.message}`));
    });
    // What a loader reports as failed is often the atlas, where the request
    // that failed was a page it named.
    const missing = [];
    page.on('response', response => {
      if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) missing.push(`${response.status()} ${new URL(response.url()).pathname}`);
    });
    try {
      await page.goto(`${this.base}/harness/harness.html`);
      if (bundle) await page.addScriptTag({ url: `/readers/${BUNDLES[bundle]}` });
      const result = await Promise.race([
        page.evaluate(([name, argument]) => window[name](argument), [call, job]),
        thrown,
        new Promise((resolve, reject) => setTimeout(() => reject(new Error('no answer within 60 s')), 60000)),
      ]);
      if (errors.length && !result.error) result.error = `the page threw: ${errors[0]}`;
      if (result.error && missing.length) result.error += ` (the server answered ${missing.join(', ')})`;
      return { page, result };
    } catch (error) {
      const result = { error: error.message.split('\n')[0] };
      if (missing.length) result.error += ` (the server answered ${missing.join(', ')})`;
      return { page, result };
    }
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.server) this.server.close();
  }
}

const drawnFrames = frames => frames.map(frame => ({ ...frame, data: Buffer.from(frame.rgba || '', 'base64') }));
const drawnAnimations = animations => Object.fromEntries(Object.entries(animations).map(([name, list]) =>
  [name, list.map(item => (typeof item === 'string' ? item : drawnFrames([item])[0]))]));

async function checkPixi(browser, item, bundle) {
  const { page, result } = await browser.run(bundle, 'checkPixi', { atlas: browser.url(item.atlases[0]) });
  await page.close();
  const reader = `PixiJS ${result.version || bundle}`;
  if (result.error) return { reader, ok: false, detail: result.error };
  const loaded = result.pages.length;
  if (loaded !== item.atlases.length)
    return { reader, ok: false, detail: `loaded ${loaded} of the ${item.atlases.length} pages` };
  return { reader, ...judge(item.caseDir, item.run, drawnFrames(result.frames), drawnAnimations(result.animations)) };
}

// The image a JSON page atlas names, resolved against the atlas, as a game
// that follows meta.image does.
function jsonPageImages(format, atlasFile) {
  const data = JSON.parse(fs.readFileSync(atlasFile, 'utf8'));
  const names = format === 'phaser' ? (data.textures || []).map(texture => texture.image) : [data.meta && data.meta.image];
  return names.map(name => path.resolve(path.dirname(atlasFile), name || ''));
}

async function checkPhaser(browser, item, format) {
  let job;
  if (format === 'phaser') {
    // Phaser loads a multi-atlas's images under the path given, so a game gives
    // the atlas's own folder.
    const data = browser.url(item.atlases[0]);
    job = { mode: 'multiatlas', data, path: data.slice(0, data.lastIndexOf('/') + 1) };
  } else if (format === 'sparrow') {
    job = {
      mode: 'xml',
      pages: item.atlases.map(file => ({ data: browser.url(file), texture: browser.url(path.resolve(path.dirname(file), sparrowImage(file) || '')) })),
    };
  } else {
    job = { mode: 'atlas', pages: item.atlases.map(file => ({ data: browser.url(file), texture: browser.url(jsonPageImages(format, file)[0]) })) };
  }
  const { page, result } = await browser.run('phaser', 'checkPhaser', job);
  await page.close();
  const call = { phaser: 'load.multiatlas', sparrow: 'load.atlasXML' }[format] || 'load.atlas';
  const reader = `Phaser ${result.version || ''} ${call}`;
  if (result.error) return { reader, ok: false, detail: result.error };
  if (result.loadErrors.length) return { reader, ok: false, detail: `failed to load ${result.loadErrors.join(', ')}` };
  const { frames, failure, note } = cutPhaserFrames(item, drawnFrames(result.frames), format === 'sparrow');
  if (failure) return { reader, ok: false, detail: failure };
  const outcome = judge(item.caseDir, item.run, frames, result.hasAnimationLists ? result.animations : null);
  return { reader, ...outcome, detail: outcome.detail + (outcome.ok ? note : '') };
}

// Phaser's frames, read back from the top-left corner of the canvas, cut to
// the size of the frame each stands for, after checking that nothing was drawn
// beyond it and that Phaser gives the frame that size (its realWidth and
// realHeight, which setOrigin places the frame by). Phaser's XML parser takes
// width and height for the original size and frameWidth and frameHeight for
// the trimmed one, so there a wrong size is noted, not failed.
function cutPhaserFrames(item, frames, xml) {
  const cut = [];
  let note = '';
  for (const frame of frames) {
    const ref = resolveName(item.run, frame.name);
    if (!ref) {
      cut.push(frame);
      continue;
    }
    const { width, height } = shownFrame(item.caseDir, ref);
    for (let y = 0; y < frame.height; y++)
      for (let x = 0; x < frame.width; x++)
        if ((x >= width || y >= height) && frame.data[(y * frame.width + x) * 4 + 3] !== 0)
          return { failure: `${frame.name}: drawn at ${x},${y}, outside its ${width} × ${height} frame` };
    if (frame.realWidth !== width || frame.realHeight !== height) {
      const said = `${frame.name}: Phaser gives it ${frame.realWidth} × ${frame.realHeight}, the frame is ${width} × ${height}`;
      if (!xml) return { failure: said };
      note = note || ` (but ${said}: Phaser's XML parser swaps the trimmed and the original size, which misplaces trimmed frames under setOrigin)`;
    }
    const data = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; y++) frame.data.copy(data, y * width * 4, y * frame.width * 4, (y * frame.width + width) * 4);
    cut.push({ name: frame.name, width, height, data });
  }
  return { frames: cut, note };
}

async function checkCss(browser, item) {
  const reader = `Chromium ${browser.version} CSS`;
  const { page, result } = await browser.run(null, 'placeCssFrames', { css: browser.url(item.atlases[0]) });
  try {
    if (result.error) return { reader, ok: false, detail: result.error };
    if (result.failed.length) return { reader, ok: false, detail: `the page image did not load: ${result.failed.join(', ')}` };
    const drawn = [];
    for (const frame of result.frames) {
      const shot = await page.locator(`#${frame.id}`).screenshot({ omitBackground: true, animations: 'disabled' });
      drawn.push({ name: frame.name, ...decodePng(shot) });
    }
    return { reader, ...judge(item.caseDir, item.run, drawn, null) };
  } finally {
    await page.close();
  }
}

// Which readers check a format, in the order of the lines.
const BROWSER_READERS = {
  hash: [(b, item) => checkPixi(b, item, 'pixi8'), (b, item) => checkPixi(b, item, 'pixi7'), (b, item) => checkPhaser(b, item, 'hash')],
  array: [(b, item) => checkPhaser(b, item, 'array')],
  phaser: [(b, item) => checkPhaser(b, item, 'phaser')],
  sparrow: [(b, item) => checkPhaser(b, item, 'sparrow')],
  css: [(b, item) => checkCss(b, item)],
};

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const modules = options.readers;
  usePngjs(modules);
  await loadSpine(modules);
  const casesDir = path.join(options.work, 'cases');
  fs.mkdirSync(casesDir, { recursive: true });

  // Every case in every format first, so Godot imports them all at once.
  const items = [];
  for (const format of options.formats) {
    if (NO_RUNTIME[format]) {
      items.push({ format, caseName: 'all', skip: NO_RUNTIME[format] });
      continue;
    }
    if (HAND_WRITTEN[format]) items.push({ format, caseName: 'hand-written', hand: true });
    if (HAND_BROKEN[format]) items.push({ format, caseName: 'hand-broken', hand: true, broken: HAND_BROKEN[format] });
    for (const testCase of CASES)
      if (!testCase.formats || testCase.formats.includes(format)) items.push({ format, caseName: testCase.name, testCase });
  }
  const hand = items.some(item => item.hand) ? writeHandCase(options, casesDir) : null;
  for (const item of items) {
    if (item.hand) {
      if (hand.failed) item.failed = hand.failed;
      else Object.assign(item, hand, { atlases: [path.join(hand.caseDir, (item.broken ? 'broken-' : '') + HAND_WRITTEN[item.format])] });
    } else if (item.testCase) {
      Object.assign(item, writeCase(options, casesDir, item.testCase, item.format));
    }
  }

  const browser = new Browser(options, casesDir);
  const spineVersion = JSON.parse(fs.readFileSync(path.join(modules, '@esotericsoftware', 'spine-core', 'package.json'), 'utf8')).version;
  // The texture steps, in PixiJS, go with the hash layout they load.
  const textures = options.formats.includes('hash');
  const needsBrowser = textures || items.some(item => item.caseDir && BROWSER_READERS[item.format]);
  const godotItems = items.filter(item => item.format === 'godot3' && item.caseDir);
  let godot = null;
  if (godotItems.length) {
    for (const file of ['project.godot', 'check.gd']) fs.copyFileSync(path.join(here, 'godot3', file), path.join(options.work, file));
    const resource = item => 'res://' + path.relative(options.work, item.atlases[0]).split(path.sep).join('/');
    godot = await runGodot3(options.godot3, options.work, godotItems.map(resource));
    for (const item of godotItems) item.godotReport = godot.error ? null : godot.reports.get(resource(item));
  }
  try {
    if (needsBrowser) browser.version = await browser.start();
    const versions = [needsBrowser && `Chromium ${browser.version}`, `spine-core ${spineVersion}`, godot && !godot.error && `Godot ${godot.version}`].filter(Boolean);
    console.log(`readers: ${versions.join(', ')} (PixiJS and Phaser versions on their lines)`);
    for (const item of items) {
      const { format, caseName } = item;
      if (item.skip) { report(format, caseName, '-', { skip: true, detail: item.skip === true ? item.detail : item.skip }); continue; }
      if (item.failed) { report(format, caseName, 'frameloom', { ok: false, detail: item.failed }); continue; }
      const say = item.broken ? (reader, outcome) => reportBroken(item, reader, outcome) : (reader, outcome) => report(format, caseName, reader, outcome);
      if (format === 'spine') say(`spine-core ${spineVersion}`, checkSpine(item.caseDir, item.run, item.atlases[0]));
      if (format === 'godot3')
        say(`Godot ${godot.version || '3'}`, godot.error ? { ok: false, detail: godot.error } : judgeGodot3(item.caseDir, item.run, options.work, item.godotReport));
      // Phaser reads the sign of a Sparrow offset away, so only the signed
      // reading can catch the broken Sparrow file.
      for (const check of item.broken && format === 'sparrow' ? [] : BROWSER_READERS[format] || []) {
        const { reader, ...outcome } = await check(browser, item);
        say(reader, outcome);
      }
      if (format === 'sparrow') say('XML, signed (Starling)', checkSparrowSigned(item.caseDir, item.run, item.atlases));
    }
    if (textures) await checkTextures({ browser, options, casesDir, copyExamples, report });
  } finally {
    await browser.stop();
  }
  const count = kind => results.filter(kind).length;
  const passed = count(r => r.ok && !r.skip), failed = count(r => !r.ok && !r.skip), skipped = count(r => r.skip);
  console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
  process.exitCode = failed ? 1 : 0;
}

main().catch(error => {
  console.error(`check-engines: ${error.message}`);
  process.exitCode = 2;
});
