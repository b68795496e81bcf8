// The readers that run outside the browser: Spine's TextureAtlas (spine-core in
// node), the Sparrow XML as Starling and HaxeFlixel read it, and Godot 3's
// SpriteFrames through godot3-server. Each turns an atlas into drawn frames
// for judge() in frames.mjs.
import fs from 'node:fs';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { readPng, decodePng, judge } from './frames.mjs';

// A frame box of Width x Height with Cut (the page's pixels at CutX, CutY,
// CutWidth x CutHeight) at Left, Top; Turn counts quarter turns clockwise to
// undo on the way.
function placeCut(page, cut, width, height, left, top, turn = 0) {
  const data = Buffer.alloc(width * height * 4);
  const shownWidth = turn ? cut.height : cut.width;
  const shownHeight = turn ? cut.width : cut.height;
  for (let y = 0; y < shownHeight; y++)
    for (let x = 0; x < shownWidth; x++) {
      const tx = left + x, ty = top + y;
      if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
      // Stored turned 90 degrees counter-clockwise: shown (x, y) is stored (y, w - 1 - x).
      const sx = cut.x + (turn ? y : x), sy = cut.y + (turn ? shownWidth - 1 - x : y);
      if (sx < 0 || sy < 0 || sx >= page.width || sy >= page.height) continue;
      page.data.copy(data, (ty * width + tx) * 4, (sy * page.width + sx) * 4, (sy * page.width + sx) * 4 + 4);
    }
  return { width, height, data };
}

let spine;
export async function loadSpine(readersModules) {
  spine = await import(pathToFileURL(path.join(readersModules, '@esotericsoftware', 'spine-core', 'dist', 'index.js')));
}

// Spine: TextureAtlas parses the text; each region is cut where the runtime's
// u, v, u2, v2 say and placed as offsets say, y counted from the bottom of the
// original frame.
export function checkSpine(caseDir, run, atlasFile) {
  let atlas;
  try {
    atlas = new spine.TextureAtlas(fs.readFileSync(atlasFile, 'utf8'));
  } catch (error) {
    return { ok: false, detail: `TextureAtlas refused it: ${error.message}` };
  }
  if (atlas.pages.length === 0) return { ok: false, detail: 'TextureAtlas found no page' };
  const pages = new Map();
  for (const page of atlas.pages) {
    const file = path.resolve(path.dirname(atlasFile), page.name);
    if (!fs.existsSync(file)) return { ok: false, detail: `page ${page.name}: no such file beside the atlas` };
    const image = readPng(file);
    if (page.width !== image.width || page.height !== image.height)
      return { ok: false, detail: `page ${page.name}: size ${page.width},${page.height} but the image is ${image.width} × ${image.height}` };
    pages.set(page, image);
  }
  const drawn = atlas.regions.map(region => {
    const image = pages.get(region.page);
    const turn = region.degrees === 90 ? 1 : 0;
    if (region.degrees !== 0 && region.degrees !== 90) return { name: region.name, index: region.index, width: 0, height: 0, data: Buffer.alloc(0) };
    const x = Math.round(region.u * image.width), y = Math.round(region.v * image.height);
    const cut = { x, y, width: Math.round(region.u2 * image.width) - x, height: Math.round(region.v2 * image.height) - y };
    const top = region.originalHeight - region.offsetY - region.height;
    return { name: region.name, index: region.index, ...placeCut(image, cut, region.originalWidth, region.originalHeight, region.offsetX, top, turn) };
  });
  return judge(caseDir, run, drawn, null);
}

const attribute = (text, name) => {
  const match = new RegExp(`\\s${name}\\s*=\\s*"([^"]*)"`).exec(text);
  return match ? match[1].replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&') : undefined;
};

// The page image a Sparrow file names, relative to the file.
export function sparrowImage(xmlFile) {
  const root = /<TextureAtlas\b[^>]*>/.exec(fs.readFileSync(xmlFile, 'utf8'));
  const image = root && attribute(root[0], 'imagePath');
  return image === undefined ? null : image;
}

// Sparrow as Starling and HaxeFlixel read it: frameX and frameY signed, the
// region drawn at (-frameX, -frameY) inside frameWidth x frameHeight. Phaser
// takes their absolute value, so only this shows a sign error.
export function checkSparrowSigned(caseDir, run, xmlFiles) {
  const drawn = [];
  for (const xmlFile of xmlFiles) {
    const text = fs.readFileSync(xmlFile, 'utf8');
    const image = sparrowImage(xmlFile);
    if (image === null) return { ok: false, detail: `${path.basename(xmlFile)}: no TextureAtlas imagePath` };
    const pageFile = path.resolve(path.dirname(xmlFile), image);
    if (!fs.existsSync(pageFile)) return { ok: false, detail: `${path.basename(xmlFile)}: imagePath ${image} names no file beside it` };
    const page = readPng(pageFile);
    for (const [element] of text.matchAll(/<SubTexture\b[^>]*>/g)) {
      const number = field => {
        const value = attribute(element, field);
        return value === undefined ? undefined : Number(value);
      };
      const name = attribute(element, 'name');
      const cut = { x: number('x'), y: number('y'), width: number('width'), height: number('height') };
      const frameX = number('frameX') ?? 0, frameY = number('frameY') ?? 0;
      if (frameX > 0 || frameY > 0)
        return { ok: false, detail: `${name}: frameX="${frameX}" frameY="${frameY}": the trim offset must be given negative` };
      if (number('rotated') || attribute(element, 'rotated') === 'true')
        return { ok: false, detail: `${name}: rotated, which this check does not read` };
      drawn.push({ name, ...placeCut(page, cut, number('frameWidth') ?? cut.width, number('frameHeight') ?? cut.height, -frameX, -frameY) });
    }
  }
  return judge(caseDir, run, drawn, null);
}

// Every PNG file of the project that Godot imports (folders with a .gdignore
// file it skips).
function projectImages(dir) {
  if (fs.existsSync(path.join(dir, '.gdignore'))) return [];
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap(entry => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return entry.name.startsWith('.') ? [] : projectImages(file);
    return entry.name.toLowerCase().endsWith('.png') ? [file] : [];
  });
}

// Godot 3's "--editor --quit" quits after its first frame and aborts a scan
// that has not finished by then, importing nothing; so the editor runs until
// every image has its .import file, then is stopped.
async function importProject(godot, projectDir, env) {
  const images = projectImages(projectDir);
  const editor = spawn(godot, ['--path', projectDir, '--editor'], { env, stdio: 'ignore' });
  const ended = new Promise(resolve => editor.on('exit', (code, signal) => resolve(code ?? signal)));
  const deadline = Date.now() + 300000;
  let missing = images;
  while (missing.length && Date.now() < deadline && editor.exitCode === null) {
    await new Promise(resolve => setTimeout(resolve, 250));
    missing = missing.filter(file => !fs.existsSync(file + '.import'));
  }
  // The .import file is written once its texture is saved; a moment more lets
  // the editor finish writing what it has begun.
  await new Promise(resolve => setTimeout(resolve, 500));
  if (editor.exitCode === null) editor.kill('SIGTERM');
  await ended;
  return missing.length ? `the editor imported ${images.length - missing.length} of ${images.length} images (first missing: ${path.relative(projectDir, missing[0])})` : null;
}

// Godot 3: imports the project (the default importer but for
// fix_alpha_border, which project.godot turns off), then loads every
// SpriteFrames resource with check.gd, which writes each animation frame as
// drawn.
export async function runGodot3(godot, projectDir, resources) {
  const env = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };
  const out = path.join(projectDir, 'godot-out');
  const result = path.join(projectDir, 'godot-result.json');
  fs.rmSync(out, { recursive: true, force: true });
  fs.rmSync(result, { force: true });
  const importError = await importProject(godot, projectDir, env);
  if (importError) return { error: importError };
  fs.writeFileSync(path.join(projectDir, 'job.json'), JSON.stringify({ resources, out, result }));
  const ran = spawnSync(godot, ['--path', projectDir, '-s', 'res://check.gd'], { env, encoding: 'utf8', timeout: 300000 });
  if (ran.status !== 0 || !fs.existsSync(result))
    return { error: `check.gd ended with ${ran.status ?? ran.signal}: ${(ran.stderr || '').trim().split('\n').pop()}` };
  const parsed = JSON.parse(fs.readFileSync(result, 'utf8'));
  return { version: parsed.version, reports: new Map(parsed.reports.map(report => [report.path, report])) };
}

export function judgeGodot3(caseDir, run, projectDir, report) {
  if (!report) return { ok: false, detail: 'check.gd did not report on it' };
  if (report.error) return { ok: false, detail: report.error };
  const animations = {};
  for (const animation of report.animations) {
    const frames = [];
    for (const [i, entry] of animation.frames.entries()) {
      const label = `animation "${animation.name}" frame ${i}`;
      if (entry.error) return { ok: false, detail: `${label}: ${entry.error}` };
      // A page Godot cannot find still loads, as an 8 x 8 placeholder.
      const pageFile = entry.atlas.startsWith('res://') ? path.join(projectDir, entry.atlas.slice(6)) : '';
      if (!pageFile || !fs.existsSync(pageFile))
        return { ok: false, detail: `${label}: its atlas "${entry.atlas}" (${entry.atlas_size.join(' × ')}) is no image file of the project` };
      const page = readPng(pageFile);
      if (page.width !== entry.atlas_size[0] || page.height !== entry.atlas_size[1])
        return { ok: false, detail: `${label}: Godot's atlas is ${entry.atlas_size.join(' × ')}, ${path.basename(pageFile)} is ${page.width} × ${page.height} (a placeholder?)` };
      frames.push(decodePng(fs.readFileSync(entry.png)));
    }
    animations[animation.name] = frames;
  }
  return judge(caseDir, run, [], animations);
}
