// The browser half of the engine check. Each function loads one atlas in one
// real reader (PixiJS, Phaser, or the browser's own CSS), draws every frame as a
// game would show it and hands back its pixels, unpremultiplied, as base64 RGBA;
// check.mjs compares them with the frame files. Nothing here knows what the
// frames should look like.
'use strict';

function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function unpremultiply(pixels) {
  for (let i = 0; i < pixels.length; i += 4) {
    const alpha = pixels[i + 3];
    if (alpha === 0 || alpha === 255) continue;
    for (let c = 0; c < 3; c++) pixels[i + c] = Math.min(255, Math.round(pixels[i + c] * 255 / alpha));
  }
  return pixels;
}

function describe(error) {
  return String(error && error.message ? error.message : error).split('\n')[0];
}

// PixiJS 7 or 8: Assets.load on the first atlas, which brings the pages that
// meta.related_multi_packs names. Each texture is drawn as a Sprite, at its
// anchor, into a render texture of the frame's original size, so a trimmed
// frame lands at its offset.
async function checkPixi(job) {
  const PIXI = window.PIXI;
  const result = { version: PIXI.VERSION, frames: [], animations: {}, pages: [] };
  const major = parseInt(PIXI.VERSION, 10);
  let app;
  if (major >= 8) {
    app = new PIXI.Application();
    await app.init({ width: 64, height: 64, backgroundAlpha: 0, antialias: false, preference: 'webgl' });
  } else {
    app = new PIXI.Application({ width: 64, height: 64, backgroundAlpha: 0, antialias: false });
  }
  const renderer = app.renderer;
  const draw = texture => {
    const width = texture.orig.width, height = texture.orig.height;
    const target = PIXI.RenderTexture.create({ width, height });
    const sprite = new PIXI.Sprite(texture);
    sprite.position.set(sprite.anchor.x * width, sprite.anchor.y * height);
    const stage = new PIXI.Container();
    stage.addChild(sprite);
    let pixels;
    if (major >= 8) {
      renderer.render({ container: stage, target, clear: true, clearColor: [0, 0, 0, 0] });
      // PixiJS 8 hands back a render texture's pixels as stored, multiplied by
      // their alpha (its unpremultiply step is compiled out); 7 divides itself.
      pixels = unpremultiply(renderer.extract.pixels(target).pixels);
    } else {
      renderer.render(stage, { renderTexture: target, clear: true });
      pixels = renderer.extract.pixels(target);
    }
    target.destroy(true);
    return { width, height, rgba: toBase64(new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength)) };
  };
  let first;
  try {
    first = await PIXI.Assets.load(job.atlas);
  } catch (error) {
    result.error = 'Assets.load(' + job.atlas + ') failed: ' + describe(error);
    return result;
  }
  const sheets = [first, ...(first.linkedSheets || [])];
  for (const sheet of sheets) {
    const source = major >= 8 ? sheet.textureSource : sheet.baseTexture;
    result.pages.push({ image: sheet.data.meta.image, width: source.width, height: source.height });
    for (const [name, texture] of Object.entries(sheet.textures))
      result.frames.push({ name, ...draw(texture) });
  }
  if (sheets.length === 1) {
    // One page: the animations exactly as PixiJS builds them.
    for (const [name, textures] of Object.entries(first.animations || {}))
      result.animations[name] = textures.map(draw);
  } else {
    // Pages: PixiJS builds each page's animations from that page's frames only,
    // so a game takes the lists of every page and the textures from the cache.
    for (const sheet of sheets)
      for (const [name, keys] of Object.entries(sheet.data.animations || {}))
        result.animations[name] = keys.map(key => draw(PIXI.Texture.from(key)));
  }
  app.destroy();
  return result;
}

// Phaser 3, canvas renderer: load.atlas for each page's atlas (hash or array),
// load.multiatlas for the one multi-atlas, load.atlasXML for Sparrow pages. Each
// frame is shown as an Image with its origin at the top left, one frame a
// rendered frame of the game, and read back from the game's canvas.
async function checkPhaser(job) {
  const Phaser = window.Phaser;
  const result = { version: Phaser.VERSION, frames: [], animations: {}, pages: [], loadErrors: [] };
  const size = 256, reach = 128;
  const scene = await new Promise(resolve => {
    const game = new Phaser.Game({
      type: Phaser.CANVAS, width: size, height: size, transparent: true, banner: false,
      audio: { noAudio: true }, input: false, fps: { forceSetTimeOut: false },
      scene: {
        preload() {
          this.load.on('loaderror', file => result.loadErrors.push(file.url || file.src || file.key));
          (job.pages || []).forEach((page, i) => {
            if (job.mode === 'atlas') this.load.atlas('page' + i, page.texture, page.data);
            if (job.mode === 'xml') this.load.atlasXML('page' + i, page.texture, page.data);
          });
          if (job.mode === 'multiatlas') {
            this.load.multiatlas('page0', job.data, job.path);
            this.load.json('page0-data', job.data);
          }
        },
        create() { resolve(this); },
      },
    });
  });
  const game = scene.game;
  const keys = job.mode === 'multiatlas' ? ['page0'] : job.pages.map((page, i) => 'page' + i);
  const image = scene.add.image(0, 0, '__DEFAULT').setOrigin(0, 0);
  const context = game.canvas.getContext('2d');
  const owner = {};
  for (const key of keys) {
    if (!scene.textures.exists(key)) {
      result.error = 'Phaser made no texture ' + key + (result.loadErrors.length ? ': failed to load ' + result.loadErrors.join(', ') : '');
      return result;
    }
    const texture = scene.textures.get(key);
    for (const source of texture.source)
      result.pages.push({ image: source.image && source.image.src, width: source.width, height: source.height });
    for (const name of texture.getFrameNames()) {
      const frame = texture.get(name);
      image.setTexture(key, name).setOrigin(0, 0);
      await new Promise(resolve => game.events.once('postrender', resolve));
      // The whole corner the frame may reach, not the size Phaser gives it:
      // check.mjs compares that size and the pixels apart.
      const pixels = context.getImageData(0, 0, reach, reach).data;
      result.frames.push({ name, width: reach, height: reach, realWidth: frame.realWidth, realHeight: frame.realHeight, rgba: toBase64(new Uint8Array(pixels.buffer)) });
      owner[name] = key;
    }
  }
  // Phaser builds no animation from an atlas: the game builds each from the
  // atlas's lists (customData for load.atlas, the JSON itself for a multi-atlas).
  const lists = {};
  if (job.mode === 'multiatlas') Object.assign(lists, (scene.cache.json.get('page0-data') || {}).animations || {});
  if (job.mode === 'atlas')
    for (const key of keys) Object.assign(lists, (scene.textures.get(key).customData || {}).animations || {});
  for (const [name, frames] of Object.entries(lists)) {
    const animation = scene.anims.create({
      key: name, frameRate: 10, repeat: -1,
      frames: frames.map(frame => ({ key: owner[frame] || keys[0], frame })),
    });
    result.animations[name] = animation ? animation.frames.map(frame => frame.textureFrame) : [];
  }
  result.hasAnimationLists = job.mode !== 'xml';
  game.destroy(false);
  return result;
}

// CSS sprites: every class of the style sheet that is a frame gets an element,
// inside a cell that shrinks to the element's margin box; check.mjs takes a
// transparent screenshot of each cell.
async function placeCssFrames(job) {
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = job.css;
  const loaded = new Promise((resolve, reject) => {
    link.onload = resolve;
    link.onerror = () => reject(new Error('the style sheet ' + job.css + ' did not load'));
  });
  document.head.appendChild(link);
  await loaded;
  // A frame's class places the sheet (background-position, or a size); a class
  // that does neither is a base shared by every frame (the sheet's image), so
  // every element gets the base classes and one frame class.
  const classes = new Map();
  const collect = rules => {
    for (const rule of rules) {
      if (rule.cssRules && !rule.selectorText) collect(rule.cssRules);
      if (!rule.selectorText) continue;
      for (const selector of rule.selectorText.split(',')) {
        const match = /^\s*\.((?:[A-Za-z0-9_-]|\\.)+)\s*$/.exec(selector);
        if (!match) continue;
        const name = match[1].replace(/\\(.)/g, '$1');
        const places = ['background-position', 'width', 'height'].some(property => rule.style.getPropertyValue(property) !== '');
        classes.set(name, (classes.get(name) || false) || places);
      }
    }
  };
  collect(link.sheet.cssRules);
  const bases = [...classes].filter(([, places]) => !places).map(([name]) => name);
  const cells = [];
  const images = new Set();
  [...classes].filter(([, places]) => places).forEach(([name], i) => {
    const cell = document.createElement('div');
    cell.className = 'frameloom-cell';
    cell.id = 'cell' + i;
    const element = document.createElement('div');
    element.classList.add(...bases, name);
    cell.appendChild(element);
    document.body.appendChild(cell);
    const background = getComputedStyle(element).backgroundImage;
    const url = /url\("?(.*?)"?\)/.exec(background);
    if (url) images.add(url[1]);
    cells.push({ name, id: cell.id });
  });
  // The screenshots must not race the sheet's download.
  const failed = [];
  await Promise.all([...images].map(url => {
    const image = new Image();
    image.src = url;
    return image.decode().catch(() => failed.push(url));
  }));
  // Classes without a box of their own (shared rules) show nothing.
  const frames = cells.filter(cell => {
    const box = document.getElementById(cell.id).getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  });
  return { frames, images: [...images], failed };
}

// PixiJS 7 or 8, for the texture checks: Assets.load on one atlas, with
// job.data for its image where given (PixiJS 8's textureOptions, such as
// alphaMode), each frame drawn as a Sprite scaled by job.scale (1 unless
// given), with the texture's own filtering, into a render texture of that
// size at the page's resolution, so that a pixel drawn is a pixel of the
// sheet. Hands back the page's resolution, every frame's size in points (its
// orig) and its pixels as the render texture stores them: multiplied by
// alpha in PixiJS 8, divided again by PixiJS 7's extract.
async function drawPixiTextures(job) {
  const PIXI = window.PIXI;
  const result = { version: PIXI.VERSION, frames: [] };
  const major = parseInt(PIXI.VERSION, 10);
  const scale = job.scale || 1;
  let app;
  if (major >= 8) {
    if (job.imageElements) PIXI.Assets.setPreferences({ preferCreateImageBitmap: false });
    app = new PIXI.Application();
    await app.init({ width: 64, height: 64, backgroundAlpha: 0, antialias: false, preference: 'webgl' });
  } else {
    app = new PIXI.Application({ width: 64, height: 64, backgroundAlpha: 0, antialias: false });
  }
  let sheet;
  try {
    sheet = await PIXI.Assets.load(job.data ? { src: job.atlas, data: job.data } : job.atlas);
  } catch (error) {
    result.error = 'Assets.load(' + job.atlas + ') failed: ' + describe(error);
    return result;
  }
  const source = major >= 8 ? sheet.textureSource : sheet.baseTexture;
  result.resolution = source.resolution;
  result.alphaMode = source.alphaMode;
  for (const [name, texture] of Object.entries(sheet.textures)) {
    const width = texture.orig.width * scale, height = texture.orig.height * scale;
    const target = PIXI.RenderTexture.create({ width, height, resolution: source.resolution });
    const sprite = new PIXI.Sprite(texture);
    sprite.scale.set(scale);
    sprite.position.set(sprite.anchor.x * width, sprite.anchor.y * height);
    const stage = new PIXI.Container();
    stage.addChild(sprite);
    let pixels;
    if (major >= 8) {
      app.renderer.render({ container: stage, target, clear: true, clearColor: [0, 0, 0, 0] });
      pixels = app.renderer.extract.pixels(target);
      result.frames.push({ name, points: [texture.orig.width, texture.orig.height], width: pixels.width, height: pixels.height,
        rgba: toBase64(new Uint8Array(pixels.pixels.buffer, pixels.pixels.byteOffset, pixels.pixels.byteLength)) });
    } else {
      app.renderer.render(stage, { renderTexture: target, clear: true });
      pixels = app.renderer.extract.pixels(target);
      result.frames.push({ name, points: [texture.orig.width, texture.orig.height], width: Math.round(width * source.resolution),
        height: Math.round(height * source.resolution), rgba: toBase64(new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength)) });
    }
    target.destroy(true);
  }
  app.destroy();
  return result;
}
