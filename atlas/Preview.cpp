/*
 * Builds one HTML page that shows an atlas: its pages with cell outlines, and its animations
 * playing. WritePreview first lets CheckIndexes test the model's cross references, since Occupancy
 * and the page's script index by them unchecked. It then joins PageHead, the summary line,
 * PageBody, the JSON data and PageScript in that order; PageHead and PageBody each end inside an
 * open element that the next piece fills and the one after closes. Strings from the model pass
 * through AppendHtmlText or AppendJsonString, depending on where they land. The caller's text
 * receives the page only when it is whole.
 */
#include "atlas/Preview.h"

#include "std/Failure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>

// ---- The page's fixed parts ----------------------------------------------------
// No "//" anywhere in them and no url(): the only references the page makes are
// its pages' images, which the script takes from the data. The security policy
// holds the page to that even where a name were to slip through.

static const char PageHead[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src 'self' file:; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>frameLoom preview</title>
<style>
:root { --ink: #1f2430; --mute: #626b7c; --line: #dadde3; --cell: #ff2a9d; --box: #8a93a3; }
* { box-sizing: border-box; }
body { margin: 0; font: 13px/1.45 system-ui, sans-serif; color: var(--ink); background: #f3f4f6; }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 4px 14px; padding: 10px 18px; background: #fff;
  border-bottom: 1px solid var(--line); }
h1 { margin: 0; font-size: 15px; }
h2 { margin: 0; font-size: 14px; }
header p { margin: 0; color: var(--mute); }
section { padding: 12px 18px 4px; }
.bar { display: flex; flex-wrap: wrap; align-items: center; gap: 6px 16px; margin-bottom: 10px; }
.bar label, .legend { color: var(--mute); display: inline-flex; align-items: center; gap: 5px; }
.zoom { display: inline-flex; align-items: center; gap: 4px; color: var(--mute); }
.zoom output { min-width: 28px; text-align: center; color: var(--ink); font-variant-numeric: tabular-nums; }
button { font: inherit; min-width: 24px; padding: 1px 7px; border: 1px solid var(--line); border-radius: 4px;
  background: #fff; color: var(--ink); cursor: pointer; }
button:hover { background: #eef0f3; }
.swatch { display: inline-block; width: 14px; height: 10px; border: 1px solid var(--cell); }
.swatch.trim { border-style: dashed; }
.swatch.box { border-color: var(--box); }
.checker { background-color: #fff; background-image: linear-gradient(45deg, #e4e6ea 25%, transparent 25%, transparent 75%, #e4e6ea 75%),
  linear-gradient(45deg, #e4e6ea 25%, transparent 25%, transparent 75%, #e4e6ea 75%);
  background-size: 16px 16px; background-position: 0 0, 8px 8px; }
.pages { display: flex; flex-wrap: wrap; gap: 14px; align-items: flex-start; }
figure { margin: 0; padding: 8px 10px 10px; max-width: 100%; background: #fff; border: 1px solid var(--line); border-radius: 6px; }
figcaption { margin-bottom: 6px; color: var(--mute); overflow-wrap: anywhere; }
figcaption b { color: var(--ink); margin-right: 6px; }
figure.missing figcaption::after { content: " \2014  the image did not load"; color: #c0392b; }
.view { position: relative; display: inline-block; vertical-align: top; max-width: 100%; max-height: 78vh; overflow: auto; }
.sheet { position: relative; }
.sheet img { display: block; width: 100%; height: 100%; image-rendering: pixelated; }
.view canvas { position: absolute; left: 0; top: 0; pointer-events: none; }
.cards { display: flex; flex-wrap: wrap; gap: 10px; align-items: flex-start; }
.card { padding: 8px; background: #fff; border: 1px solid var(--line); border-radius: 6px; }
.card canvas { display: block; margin-bottom: 6px; image-rendering: pixelated; }
.card .name { font-weight: 600; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.card .info, .card .now { color: var(--mute); font-size: 12px; font-variant-numeric: tabular-nums; overflow: hidden;
  text-overflow: ellipsis; white-space: nowrap; }
.more { padding: 6px 0 10px; color: var(--mute); }
.empty { color: var(--mute); }
#tip { position: fixed; z-index: 10; max-width: 440px; padding: 6px 8px; border-radius: 4px; pointer-events: none;
  background: rgba(31, 36, 48, 0.94); color: #fff; font-size: 12px; white-space: pre-wrap; overflow-wrap: anywhere; }
</style>
</head>
<body>
<header>
<h1>frameLoom preview</h1>
)HTML";

// Closes the header that PageHead opened and leaves a script element open for AppendData's JSON,
// which PageScript then closes. The type application/json keeps a browser from running that block,
// and it has to stand before the code, which parses it as soon as it runs. The script finds its
// elements by id, such as pages, tip and page-zoom-out, so an id changed here must change there
// too. The checked boxes and the word pause match the script's starting values of showCells,
// showTrim and playing.
static const char PageBody[] = R"HTML(</header>
<main>
<section id="page-section">
<div class="bar"><h2>Pages</h2>
<span class="zoom">zoom <button id="page-zoom-out" title="smaller">&minus;</button><output id="page-zoom">1&times;</output><button id="page-zoom-in" title="larger">+</button></span>
<label><input type="checkbox" id="show-cells" checked> cell outlines</label>
<span class="legend"><span class="swatch"></span> a cell: point at it for its key</span>
</div>
<div class="pages" id="pages"></div>
</section>
<section id="animation-section">
<div class="bar"><h2>Animations</h2>
<span class="zoom">zoom <button id="animation-zoom-out" title="smaller">&minus;</button><output id="animation-zoom">1&times;</output><button id="animation-zoom-in" title="larger">+</button></span>
<button id="play">pause</button>
<label><input type="checkbox" id="show-trim" checked> trim boxes</label>
<span class="legend"><span class="swatch box"></span> the frame's size <span class="swatch trim"></span> what the trim kept</span>
</div>
<div class="cards" id="animations"></div>
</section>
</main>
<div id="tip" hidden></div>
<noscript><p class="empty">The preview draws its pages and animations with JavaScript.</p></noscript>
<script type="application/json" id="atlas-data">)HTML";

// Reads the flat frames list by fixed offsets: entry i starts at i times S, and its aliasOf lies
// 10 further on. Cells are found through square buckets whose side doubles from 16 pixels until
// there are no more buckets than the larger of 64 and the page's cell count; a page of 1024 by
// 1024 with 100 cells ends at 128 pixels, 8 by 8 buckets. A cell can lie in several buckets, and
// the seen stamps keep visit from reporting it twice. Page figures are made in parts, so
// pointAtKey adds parts until the one it needs exists.
static const char PageScript[] = R"HTML(</script>
<script>
(function () {
'use strict';
var data = JSON.parse(document.getElementById('atlas-data').textContent);
var S = data.fields.length, fr = data.frames, keys = data.keys, pages = data.pages, anims = data.animations;
var root = document.documentElement, dpr = Math.max(1, Math.round(window.devicePixelRatio || 1));
var CELL = '#ff2a9d', BOX = '#8a93a3';

function $(id) { return document.getElementById(id); }
function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = text;
  return e;
}
function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }
function group(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '\u2009'); }
function plural(n, one, many) { return group(n) + ' ' + (n === 1 ? one : many); }
function percent(part, whole) { return whole > 0 ? (100 * part / whole).toFixed(1) + '\u2009%' : '0\u2009%'; }

/* One image element a page, made when a page or an animation first needs it. */
var images = [], figures = [], loaded = 0, failed = 0;
function image(p) {
  if (images[p]) return images[p];
  var img = images[p] = new Image();
  img.alt = pages[p].image;
  img.onload = function () { root.dataset.imagesLoaded = ++loaded; redraw(); };
  img.onerror = function () {
    img.dataset.failed = '1';
    root.dataset.imagesFailed = ++failed;
    if (figures[p]) figures[p].fig.classList.add('missing');
  };
  img.src = pages[p].url;
  return img;
}

/* Each page's own cells (aliases share their original's rectangle), and each
   cell's aliases, found once for all pages. */
var byPage = null, aliases = null;
function original(i) { while (fr[i * S + 10] >= 0) i = fr[i * S + 10]; return i; }
function index() {
  if (byPage) return;
  byPage = pages.map(function () { return []; });
  aliases = new Map();
  for (var i = 0; i < keys.length; i++) {
    if (fr[i * S + 10] < 0) { byPage[fr[i * S]].push(i); continue; }
    var o = original(i), list = aliases.get(o);
    if (!list) aliases.set(o, list = []);
    list.push(i);
  }
}

/* A page's cells in square buckets, so that drawing what a view shows and
   finding the cell under the pointer read only the cells near it. */
var grids = [], seen = null, stamp = 0;
function eachBucket(g, b, fn) {
  var x0 = Math.max(0, fr[b + 1]), y0 = Math.max(0, fr[b + 2]);
  var x1 = Math.min(g.w, fr[b + 1] + fr[b + 3]), y1 = Math.min(g.h, fr[b + 2] + fr[b + 4]);
  if (x1 <= x0 || y1 <= y0) return;
  for (var r = Math.floor(y0 / g.size); r <= Math.floor((y1 - 1) / g.size); r++)
    for (var c = Math.floor(x0 / g.size); c <= Math.floor((x1 - 1) / g.size); c++) fn(r * g.cols + c);
}
function grid(p) {
  if (grids[p]) return grids[p];
  index();
  var list = byPage[p], g = { w: Math.max(1, pages[p].w), h: Math.max(1, pages[p].h), size: 16 };
  while (g.size < 65536 && (g.w / g.size) * (g.h / g.size) > Math.max(64, list.length)) g.size *= 2;
  g.cols = Math.ceil(g.w / g.size);
  g.rows = Math.ceil(g.h / g.size);
  var start = new Int32Array(g.cols * g.rows + 1);
  list.forEach(function (i) { eachBucket(g, i * S, function (k) { start[k + 1]++; }); });
  for (var k = 1; k < start.length; k++) start[k] += start[k - 1];
  var fill = start.slice(0, -1), items = new Int32Array(start[start.length - 1]);
  list.forEach(function (i) { eachBucket(g, i * S, function (k) { items[fill[k]++] = i; }); });
  g.start = start;
  g.items = items;
  return grids[p] = g;
}
function visit(g, x0, y0, x1, y1, fn) {
  if (!seen) seen = new Int32Array(keys.length);
  stamp++;
  var c0 = clamp(Math.floor(x0 / g.size), 0, g.cols - 1), c1 = clamp(Math.floor(x1 / g.size), 0, g.cols - 1);
  var r0 = clamp(Math.floor(y0 / g.size), 0, g.rows - 1), r1 = clamp(Math.floor(y1 / g.size), 0, g.rows - 1);
  for (var r = r0; r <= r1; r++)
    for (var c = c0; c <= c1; c++)
      for (var k = g.start[r * g.cols + c], end = g.start[r * g.cols + c + 1]; k < end; k++) {
        var i = g.items[k];
        if (seen[i] !== stamp) { seen[i] = stamp; fn(i); }
      }
}
function hit(p, x, y) {
  var best = -1, area = Infinity;
  visit(grid(p), x, y, x, y, function (i) {
    var b = i * S;
    if (x < fr[b + 1] || y < fr[b + 2] || x >= fr[b + 1] + fr[b + 3] || y >= fr[b + 2] + fr[b + 4]) return;
    if (fr[b + 3] * fr[b + 4] <= area) { area = fr[b + 3] * fr[b + 4]; best = i; }
  });
  return best;
}

/* ---- Pages: the image at an integer zoom, and over it a canvas the size of
   the view that outlines the cells in sight. */
var pageZoom = 1, showCells = true, views = [];
function pageFigure(p) {
  var pg = pages[p], fig = el('figure'), cap = el('figcaption');
  cap.appendChild(el('b', null, pg.image));
  cap.appendChild(el('span', null, pg.w + '\u00d7' + pg.h + ' px \u00b7 ' + plural(pg.cells, 'cell', 'cells') +
    ' \u00b7 ' + percent(pg.covered, pg.w * pg.h) + ' occupied (' + group(pg.covered) + ' of ' + group(pg.w * pg.h) + ' px)'));
  var view = el('div', 'view'), sheet = el('div', 'sheet checker'), canvas = el('canvas');
  var img = image(p);
  sheet.appendChild(img);
  view.appendChild(sheet);
  view.appendChild(canvas);
  fig.appendChild(cap);
  fig.appendChild(view);
  if (img.dataset.failed) fig.classList.add('missing');
  var v = figures[p] = { p: p, fig: fig, view: view, sheet: sheet, canvas: canvas, hover: -1 };
  views.push(v);
  sizePage(v);
  view.addEventListener('scroll', function () { drawPage(v); placeTip(); });
  view.addEventListener('mousemove', function (e) { pointed = -1; pointAt(v, e); });
  view.addEventListener('mouseleave', function () { v.hover = -1; drawPage(v); tip(-1); });
  return fig;
}
function sizePage(v) {
  v.sheet.style.width = pages[v.p].w * pageZoom + 'px';
  v.sheet.style.height = pages[v.p].h * pageZoom + 'px';
}
function drawPage(v) {
  var view = v.view, c = v.canvas, z = pageZoom, w = view.clientWidth, h = view.clientHeight;
  var sl = view.scrollLeft, st = view.scrollTop;
  c.style.left = sl + 'px';
  c.style.top = st + 'px';
  c.style.width = w + 'px';
  c.style.height = h + 'px';
  c.width = w * dpr;
  c.height = h * dpr;
  var g = c.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  if (!w || !h) return;
  if (showCells) {
    g.beginPath();
    visit(grid(v.p), sl / z, st / z, (sl + w) / z, (st + h) / z, function (i) {
      var b = i * S;
      g.rect(fr[b + 1] * z - sl + 0.5, fr[b + 2] * z - st + 0.5, Math.max(0, fr[b + 3] * z - 1), Math.max(0, fr[b + 4] * z - 1));
    });
    g.lineWidth = 1;
    g.strokeStyle = CELL;
    g.globalAlpha = 0.8;
    g.stroke();
    g.globalAlpha = 1;
  }
  if (v.hover >= 0) {
    var b = v.hover * S;
    g.fillStyle = 'rgba(255, 42, 157, 0.22)';
    g.fillRect(fr[b + 1] * z - sl, fr[b + 2] * z - st, fr[b + 3] * z, fr[b + 4] * z);
    g.lineWidth = 2;
    g.strokeStyle = CELL;
    g.strokeRect(fr[b + 1] * z - sl + 1, fr[b + 2] * z - st + 1, Math.max(0, fr[b + 3] * z - 2), Math.max(0, fr[b + 4] * z - 2));
  }
}
function pointAt(v, e) {
  var r = v.sheet.getBoundingClientRect(), pg = pages[v.p];
  var x = Math.floor((e.clientX - r.left) / pageZoom), y = Math.floor((e.clientY - r.top) / pageZoom);
  var i = x >= 0 && y >= 0 && x < pg.w && y < pg.h ? hit(v.p, x, y) : -1;
  if (i !== v.hover) { v.hover = i; drawPage(v); }
  tip(i, e);
}
function describe(i) {
  index();
  var b = i * S, a = anims[fr[b + 11]], o = original(i), lines = [keys[i]];
  var also = [o].concat(aliases.get(o) || []).filter(function (j) { return j !== i; });
  if (also.length) {
    lines.push('also ' + also.slice(0, 4).map(function (j) { return keys[j]; }).join(', ') +
      (also.length > 4 ? ' and ' + group(also.length - 4) + ' more' : ''));
  }
  lines.push('cell ' + fr[b + 1] + ', ' + fr[b + 2] + ', ' + fr[b + 3] + '\u00d7' + fr[b + 4] + ' on ' + pages[fr[b]].image);
  lines.push((fr[b + 9] ? 'trimmed: at ' + fr[b + 5] + ', ' + fr[b + 6] + ' in ' : 'whole: ') + fr[b + 7] + '\u00d7' + fr[b + 8]);
  if (a) lines.push(a.name + ', frame ' + (fr[b + 12] + 1) + ' of ' + a.frames.length);
  return lines.join('\n');
}
function tip(i, e) {
  var t = $('tip');
  if (i < 0) { t.hidden = true; return; }
  t.textContent = describe(i);
  t.hidden = false;
  var x = e.clientX + 14, y = e.clientY + 16;
  if (x + t.offsetWidth > innerWidth - 4) x = Math.max(4, e.clientX - 14 - t.offsetWidth);
  if (y + t.offsetHeight > innerHeight - 4) y = Math.max(4, e.clientY - 16 - t.offsetHeight);
  t.style.left = x + 'px';
  t.style.top = y + 'px';
}

/* ---- Animations: each frame in a box of its size before trimming, at the
   place its pixels had there, playing at the animation's rate. Only cards in
   sight are drawn. */
var animationZoom = 1, showTrim = true, playing = true, cards = [], inSight = new Set(), checker = null;
var sight = 'IntersectionObserver' in window ? new IntersectionObserver(function (entries) {
  entries.forEach(function (en) {
    var card = en.target.card;
    if (en.isIntersecting) { card.dirty = true; inSight.add(card); } else inSight.delete(card);
  });
}, { rootMargin: '200px' }) : null;
function animationCard(a) {
  var an = anims[a], card = { a: a, at: -1, shown: 0, dirty: true, w: 1, h: 1 };
  an.frames.forEach(function (i) { card.w = Math.max(card.w, fr[i * S + 7]); card.h = Math.max(card.h, fr[i * S + 8]); });
  var box = card.box = el('div', 'card');
  card.canvas = el('canvas');
  card.now = el('div', 'now');
  box.card = card;
  box.title = an.name;
  box.appendChild(card.canvas);
  box.appendChild(el('div', 'name', an.name));
  box.appendChild(el('div', 'info', an.fps + ' fps \u00b7 ' + plural(an.frames.length, 'frame', 'frames')));
  box.appendChild(card.now);
  sizeCard(card);
  cards.push(card);
  if (sight) sight.observe(box); else inSight.add(card);
  return box;
}
function sizeCard(card) {
  var z = animationZoom;
  card.canvas.width = card.w * z * dpr;
  card.canvas.height = card.h * z * dpr;
  card.canvas.style.width = card.w * z + 'px';
  card.canvas.style.height = card.h * z + 'px';
  /* As wide as the frame, so that a long name is cut short rather than widening the card. */
  card.box.style.width = Math.max(136, card.w * z + 18) + 'px';
  card.dirty = true;
}
function pattern(g) {
  if (checker) return checker;
  var c = el('canvas'), t;
  c.width = c.height = 16;
  t = c.getContext('2d');
  t.fillStyle = '#fff';
  t.fillRect(0, 0, 16, 16);
  t.fillStyle = '#e4e6ea';
  t.fillRect(0, 0, 8, 8);
  t.fillRect(8, 8, 8, 8);
  return checker = g.createPattern(c, 'repeat');
}
function drawCard(card, at) {
  var an = anims[card.a], z = animationZoom, g = card.canvas.getContext('2d');
  if (at !== card.at) {
    card.box.dataset.frame = at;
    card.box.dataset.shown = ++card.shown;
    root.dataset.framesShown = (+root.dataset.framesShown || 0) + 1;
  }
  card.at = at;
  card.dirty = false;
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, card.w * z, card.h * z);
  if (at < 0) { card.now.textContent = 'no frame shows'; return; }
  var i = an.frames[at], b = i * S, img = image(fr[b]), w = fr[b + 7] * z, h = fr[b + 8] * z;
  g.fillStyle = pattern(g);
  g.fillRect(0, 0, w, h);
  if (img.complete && img.naturalWidth) {
    g.imageSmoothingEnabled = false;
    g.drawImage(img, fr[b + 1], fr[b + 2], fr[b + 3], fr[b + 4], fr[b + 5] * z, fr[b + 6] * z, fr[b + 3] * z, fr[b + 4] * z);
  }
  g.lineWidth = 1;
  g.setLineDash([]);
  g.strokeStyle = BOX;
  g.strokeRect(0.5, 0.5, Math.max(0, w - 1), Math.max(0, h - 1));
  if (fr[b + 9] && showTrim) {
    g.setLineDash([3, 2]);
    g.strokeStyle = CELL;
    g.strokeRect(fr[b + 5] * z + 0.5, fr[b + 6] * z + 0.5, Math.max(0, fr[b + 3] * z - 1), Math.max(0, fr[b + 4] * z - 1));
  }
  card.now.textContent = (at + 1) + '/' + an.frames.length + ' ' + keys[i].slice(keys[i].lastIndexOf('/') + 1);
  card.now.title = keys[i];
}
/* The clock runs only while playing, so that a pause keeps every frame. A timer
   drives it rather than animation frames, which a browser without a screen
   (a headless check) does not give. */
var clock = 0, last = null;
function tick() {
  var now = performance.now();
  if (last !== null && playing) clock += Math.min(now - last, 250);
  last = now;
  if (document.hidden) return;
  inSight.forEach(function (card) {
    var an = anims[card.a], n = an.frames.length;
    var at = n ? Math.floor(clock * clamp(an.fps, 1, 240) / 1000) % n : -1;
    if (at !== card.at || card.dirty) drawCard(card, at);
  });
}

/* ---- Long lists come in parts as the end of what is there scrolls near. */
function inParts(list, total, step, make, after) {
  var next = 0, more = el('div', 'more'), near = null;
  list.parentNode.appendChild(more);
  function add() {
    var from = next;
    for (var end = Math.min(total, next + step); next < end; next++) list.appendChild(make(next));
    more.textContent = next < total ? 'showing ' + group(next) + ' of ' + group(total) + '\u2026' : '';
    if (after && from < next) after(from, next);
    if (near && next >= total) near.disconnect();
  }
  add();
  if (next < total && !('IntersectionObserver' in window)) while (next < total) add();
  if (next >= total) return add;
  near = new IntersectionObserver(function (entries) {
    if (!entries[0].isIntersecting) return;
    add();
    near.unobserve(more);
    if (next < total) near.observe(more);
  }, { rootMargin: '600px' });
  near.observe(more);
  return add;
}

/* A link to the page with "#KEY" points at that frame's cell. */
var addPages = null, pointed = -1;
function pointAtKey() {
  var key = '', i = -1;
  try { key = decodeURIComponent(location.hash.slice(1)); } catch (error) { key = ''; }
  if (key) i = keys.indexOf(key);
  views.forEach(function (v) { if (v.hover >= 0) { v.hover = -1; drawPage(v); } });
  pointed = -1;
  tip(-1);
  if (i < 0 || !addPages) return;
  var p = fr[i * S], b = original(i) * S, z = pageZoom;
  while (!figures[p]) addPages();
  var v = figures[p];
  v.hover = original(i);
  v.fig.scrollIntoView({ block: 'nearest' });
  v.view.scrollLeft = fr[b + 1] * z - v.view.clientWidth / 2;
  v.view.scrollTop = fr[b + 2] * z - v.view.clientHeight / 2;
  drawPage(v);
  pointed = i;
  placeTip();
  root.dataset.pointed = i;
}
/* The tip of the cell a link points at stays by the cell as the page scrolls. */
function placeTip() {
  if (pointed < 0) return;
  var b = original(pointed) * S, z = pageZoom, r = figures[fr[b]].sheet.getBoundingClientRect();
  tip(pointed, { clientX: r.left + (fr[b + 1] + fr[b + 3]) * z - 6, clientY: r.top + fr[b + 2] * z - 8 });
}

function redraw() {
  views.forEach(drawPage);
  placeTip();
  cards.forEach(function (card) { card.dirty = true; });
}
function zoomControl(name, get, set, most) {
  var out = $(name + '-zoom');
  function show() { out.textContent = get() + '\u00d7'; }
  $(name + '-zoom-out').onclick = function () { set(Math.max(1, get() - 1)); show(); };
  $(name + '-zoom-in').onclick = function () { set(Math.min(most, get() + 1)); show(); };
  show();
}

var widest = 1, tallest = 1, largestFrame = 1;
pages.forEach(function (pg) { widest = Math.max(widest, pg.w); tallest = Math.max(tallest, pg.h); });
for (var b = 0; b < fr.length; b += S) largestFrame = Math.max(largestFrame, fr[b + 7], fr[b + 8]);
var mostPageZoom = clamp(Math.floor(32768 / Math.max(widest, tallest)), 1, 32);
pageZoom = clamp(Math.min(Math.floor((root.clientWidth - 60) / widest), Math.floor(innerHeight * 0.5 / tallest)), 1, Math.min(8, mostPageZoom));
animationZoom = clamp(Math.floor(112 / largestFrame), 1, 8);
zoomControl('page', function () { return pageZoom; }, function (z) { pageZoom = z; views.forEach(sizePage); redraw(); }, mostPageZoom);
zoomControl('animation', function () { return animationZoom; }, function (z) { animationZoom = z; cards.forEach(sizeCard); }, 16);
$('show-cells').onchange = function () { showCells = this.checked; views.forEach(drawPage); };
$('show-trim').onchange = function () { showTrim = this.checked; redraw(); };
$('play').onclick = function () { playing = !playing; this.textContent = playing ? 'pause' : 'play'; };
addEventListener('resize', function () { views.forEach(drawPage); });

if (pages.length) {
  addPages = inParts($('pages'), pages.length, 4, pageFigure, function (from, to) { for (var p = from; p < to; p++) drawPage(figures[p]); });
} else {
  $('pages').appendChild(el('p', 'empty', 'No pages.'));
}
if (anims.length) inParts($('animations'), anims.length, 120, animationCard);
else $('animations').appendChild(el('p', 'empty', 'No animations.'));
var fastest = 1;
anims.forEach(function (an) { fastest = Math.max(fastest, clamp(an.fps, 1, 240)); });
tick();
setInterval(tick, clamp(500 / fastest, 4, 16));
addEventListener('hashchange', pointAtKey);
addEventListener('scroll', function () { if (pointed >= 0) placeTip(); else tip(-1); });
pointAtKey();
root.dataset.ready = '1';
})();
</script>
</body>
</html>
)HTML";

// ---- Text of the data ------------------------------------------------------------

// The code point at Text[At] and its length in bytes; 0 for a byte that starts
// no valid UTF-8 sequence (a stray continuation, an overlong form, a surrogate).
static size_t ReadCodePoint(const std::string &Text, size_t At, uint32_t &Code) {
    // At must be below Text.size(), since the lead byte is read before any length is known. The
    // cast keeps bytes from 0x80 up positive where char is signed, so that the shifts below find
    // the patterns 110, 1110 and 11110 at the top of the byte.
    const unsigned char Lead = static_cast<unsigned char>(Text[At]);
    const size_t Length = Lead < 0x80 ? 1 : (Lead >> 5) == 6 ? 2 : (Lead >> 4) == 14 ? 3 : (Lead >> 3) == 30 ? 4 : 0;
    // A continuation byte, or one from 0xF8 up, matches no pattern and has length 0. A sequence
    // cut off by the end of the text is refused before its missing bytes are read.
    if (Length == 0 || At + Length > Text.size()) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 that leaves 3, and the loop shifts it up by six bits and adds 0x29,
    // which makes 0xE9.
    Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
    for (size_t Next = 1; Next < Length; ++Next) {
        const unsigned char Byte = static_cast<unsigned char>(Text[At + Next]);
        if ((Byte >> 6) != 2) return 0;
        Code = Code << 6 | (Byte & 0x3F);
    }
    // The smallest code point that needs each length, indexed by that length, so that overlong
    // forms are refused: C0 AF decodes to 0x2F, below the 0x80 that two bytes require. Code may
    // hold a partial or refused value when 0 is returned, so callers must look at the length
    // first.
    static const uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (Code < Least[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
    return Length;
}

static void AppendHex4(std::string &Text, uint32_t Code) {
    static const char Digits[] = "0123456789abcdef";
    Text += "\\u";
    for (int Shift = 12; Shift >= 0; Shift -= 4) Text += Digits[(Code >> Shift) & 15];
}

// Text as a JSON string that can stand inside a <script> block: "<", ">" and "&"
// as \u escapes, so that no "</script" or "<!--" appears, and the line and
// paragraph separators too, which older script parsers take for line ends.
// Bytes that are no UTF-8 become U+FFFD, so the text stays valid whatever it is.
static void AppendJsonString(std::string &Text, const std::string &Value) {
    Text += '"';
    // Walks by code point rather than by byte, because the two separators are three bytes long in
    // UTF-8 and have to be recognised whole.
    for (size_t At = 0; At < Value.size();) {
        uint32_t Code = 0;
        const size_t Length = ReadCodePoint(Value, At, Code);
        if (Length == 0) {
            AppendHex4(Text, 0xFFFD);
            // Skips a single byte, not the length that the lead byte promised, so a valid
            // character right after a broken one survives: E2 41 gives U+FFFD and then the letter
            // A. A sequence cut short at the end, such as E2 82, gives two replacements.
            ++At;
            continue;
        }
        // Only the quote and the backslash get a short escape. Newline, tab and the other control
        // characters take the four-digit form below, which JSON accepts just as well.
        if (Code == '"' || Code == '\\') {
            Text += '\\';
            Text += char(Code);
        } else if (Code < 0x20 || Code == '<' || Code == '>' || Code == '&' || Code == 0x2028 || Code == 0x2029) {
            AppendHex4(Text, Code);
        } else {
            // Copies the original bytes, so characters beyond ASCII stay unescaped; the charset
            // that PageHead declares makes them readable.
            Text.append(Value, At, Length);
        }
        At += Length;
    }
    Text += '"';
}

// Value as HTML text or attribute value: the five characters that mean markup as
// references, bytes that are no UTF-8 as U+FFFD.
static void AppendHtmlText(std::string &Text, const std::string &Value) {
    // Works for element text and quoted attribute values, where a browser turns references back
    // into characters. Inside a script element it would not, so the data block has to use
    // AppendJsonString instead. Like that method it takes one code point at a time and moves on by
    // one byte after a broken sequence.
    for (size_t At = 0; At < Value.size();) {
        uint32_t Code = 0;
        const size_t Length = ReadCodePoint(Value, At, Code);
        if (Length == 0) {
            // U+FFFD as its three UTF-8 bytes, since HTML text knows no backslash escapes.
            Text += "\xEF\xBF\xBD";
            ++At;
            continue;
        }
        switch (Code) {
        case '&': Text += "&amp;"; break;
        case '<': Text += "&lt;"; break;
        case '>': Text += "&gt;"; break;
        case '"': Text += "&quot;"; break;
        case '\'': Text += "&#39;"; break;
        default: Text.append(Value, At, Length);
        }
        At += Length;
    }
}

// One template for integers and floating-point values, as std::to_chars takes both. It ignores the
// locale, so a fraction keeps its point, and it gives the shortest text that reads back as the
// same value. A 64-bit integer needs at most 20 characters and a double 24, so the 32 suffice and
// the result's error code need not be read. An infinity or NaN would come out as a word, which is
// why Scale is tested with isfinite before it gets here.
template <typename Number> static void AppendNumber(std::string &Text, Number Value) {
    char Digits[32];
    const std::to_chars_result End = std::to_chars(Digits, Digits + sizeof Digits, Value);
    Text.append(Digits, End.ptr);
}

// ---- Occupancy --------------------------------------------------------------------

namespace {

// How much of the sweep line the active rectangles cover, over the distinct Y
// edges: a node counts the rectangles that span its whole interval and knows
// the covered length below it.
class CCoverTree {
public:
    // Keeps a reference to Edges, which must outlive the tree and hold sorted, distinct values, at
    // least two of them. Nodes are numbered from 1, with the children of node n at 2n and 2n + 1,
    // and four slots for each edge are enough for the numbers that the recursion reaches. All
    // counts and lengths start at zero, an empty sweep line.
    explicit CCoverTree(const std::vector<int64_t> &Edges)
        : Ys(Edges), Count(4 * Edges.size()), Covered(4 * Edges.size()) {}
    // From and To are indexes into the edges, not coordinates: the rectangle reaches from Ys[From]
    // to Ys[To]. A removal must pass the same pair as its addition, so that it visits the same
    // nodes and takes back exactly what was counted there.
    void Add(size_t From, size_t To, int Delta) { Add(1, 0, Ys.size() - 1, From, To, Delta); }
    // Add keeps the root's length current, so reading it needs no walk through the tree.
    int64_t Length() const { return Covered[1]; }

private:
    void Add(size_t Node, size_t Low, size_t High, size_t From, size_t To, int Delta) {
        // Intervals are half open, so a span that merely touches an end of the node lies outside
        // it. A node one interval wide is therefore either outside the span or wholly within it,
        // and the recursion never has to split it.
        if (To <= Low || High <= From) return;
        if (From <= Low && High <= To) {
            Count[Node] += Delta;
        } else {
            const size_t Middle = (Low + High) / 2;
            Add(2 * Node, Low, Middle, From, To, Delta);
            Add(2 * Node + 1, Middle, High, From, To, Delta);
        }
        // Runs on the way back up, once the children are current. A count above zero covers the
        // whole node whatever its children hold; at zero, a leaf covers nothing and an inner node
        // the sum of its halves. Counts are not pushed down to the children, so when a node's
        // count returns to zero, they still hold the cover of the other rectangles.
        Covered[Node] = Count[Node] > 0 ? Ys[High] - Ys[Low] : High - Low == 1 ? 0 : Covered[2 * Node] + Covered[2 * Node + 1];
    }
    const std::vector<int64_t> &Ys;
    std::vector<int> Count;
    std::vector<int64_t> Covered;
};

// One vertical side of a rectangle. At X, the span between the Y edges numbered From and To enters
// the sweep with a Delta of 1 or leaves it with -1.
struct CEdge {
    int64_t X;
    size_t From, To;
    int Delta;
};

} // namespace

// Sweeps a line from left to right over the clipped rectangles and adds up covered height times
// step width, so a pixel under several rectangles counts once. Take 10 by 10 rectangles at 0,0 and
// 5,5 on a page of 20 by 20. The sides lie at X 0, 5, 10 and 15, with covered heights of 10, 15
// and 10 between them, so the area is 50 + 75 + 50 = 175: two hundreds less the shared 25.
uint64_t CoveredPixels(const std::vector<CAtlasRect> &Rects, int Width, int Height) {
    std::vector<CAtlasRect> Inside;
    std::vector<int64_t> Ys;
    for (const CAtlasRect &Rect : Rects) {
        // The sums are made in 64 bits, because X + Width may not fit an int. After the clip, the
        // sides of a kept rectangle lie between 0 and the page's size, so the casts back to int
        // lose nothing.
        const int64_t X0 = std::max<int64_t>(Rect.X, 0), Y0 = std::max<int64_t>(Rect.Y, 0);
        const int64_t X1 = std::min<int64_t>(int64_t(Rect.X) + Rect.Width, Width);
        const int64_t Y1 = std::min<int64_t>(int64_t(Rect.Y) + Rect.Height, Height);
        // Drops rectangles that are empty or wholly off the page. Each one that is kept has its
        // left side strictly before its right and its top strictly above its bottom, which the
        // tree and the sweep both rely on.
        if (X1 <= X0 || Y1 <= Y0) continue;
        Inside.push_back(CAtlasRect{int(X0), int(Y0), int(X1 - X0), int(Y1 - Y0)});
        Ys.push_back(Y0);
        Ys.push_back(Y1);
    }
    // The tree needs two distinct Y edges. A single kept rectangle brings them, but an empty list
    // would bring none.
    if (Inside.empty()) return 0;
    std::sort(Ys.begin(), Ys.end());
    // std::unique drops only equal neighbours, so it needs the sort before it. Distinct edges give
    // each leaf of the tree a height above zero, and as every top and bottom of a kept rectangle
    // is in the list, the lower_bound calls below find exact matches.
    Ys.erase(std::unique(Ys.begin(), Ys.end()), Ys.end());
    std::vector<CEdge> Edges;
    Edges.reserve(2 * Inside.size());
    for (const CAtlasRect &Rect : Inside) {
        const size_t From = size_t(std::lower_bound(Ys.begin(), Ys.end(), int64_t(Rect.Y)) - Ys.begin());
        const size_t To = size_t(std::lower_bound(Ys.begin(), Ys.end(), int64_t(Rect.Y) + Rect.Height) - Ys.begin());
        Edges.push_back(CEdge{Rect.X, From, To, 1});
        Edges.push_back(CEdge{int64_t(Rect.X) + Rect.Width, From, To, -1});
    }
    // The order among sides at the same X does not matter: the step between them is 0, so the
    // states in between add no area. No count falls below zero either, since a rectangle's left
    // side sorts before its own right side.
    std::sort(Edges.begin(), Edges.end(), [](const CEdge &A, const CEdge &B) { return A.X < B.X; });
    CCoverTree Tree(Ys);
    uint64_t Area = 0;
    for (size_t At = 0; At < Edges.size(); ++At) {
        // The strip between the previous side and this one is added before the tree changes, while
        // the tree still describes that strip. The first side has nothing to its left.
        if (At > 0) Area += uint64_t(Tree.Length()) * uint64_t(Edges[At].X - Edges[At - 1].X);
        Tree.Add(Edges[At].From, Edges[At].To, Edges[At].Delta);
    }
    return Area;
}

// ---- The page ----------------------------------------------------------------------

std::string EscapeUrlPath(const std::string &Name) {
    // Works byte by byte, so a UTF-8 name becomes the percent escapes of its bytes, and a name
    // that is no UTF-8 still yields plain ASCII. The letters, digits and four marks that pass
    // unchanged are the characters a URL leaves unreserved. A name of dir//a b.png turns into
    // dir/a%20b.png.
    static const char Digits[] = "0123456789ABCDEF";
    std::string Url;
    for (size_t At = 0; At < Name.size(); ++At) {
        const unsigned char Byte = static_cast<unsigned char>(Name[At]);
        if (Byte == '/') {
            // Runs of slashes shrink to one. At the start of a name this also keeps two slashes
            // from being read as the lead of a host, just as writing a colon as %3A keeps what
            // stands before it from being read as a scheme.
            if (Url.empty() || Url.back() != '/') Url += '/';
        } else if ((Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9') ||
                   Byte == '-' || Byte == '.' || Byte == '_' || Byte == '~') {
            Url += char(Byte);
        } else {
            Url += '%';
            Url += Digits[Byte >> 4];
            Url += Digits[Byte & 15];
        }
    }
    return Url;
}

// Whether every index of Model names something that exists; a reason where not.
static bool CheckIndexes(const CAtlasModel &Model) {
    // Stops at the first index that is out of range. A model that has frames but no pages or no
    // animations already fails at its first frame, while a model without frames can pass with any
    // number of pages.
    for (size_t At = 0; At < Model.Frames.size(); ++At) {
        const CAtlasFrame &Frame = Model.Frames[At];
        if (Frame.Page >= Model.Pages.size())
            return Fail("preview", "frame %s lies on page %zu of %zu", Frame.Key.c_str(), Frame.Page, Model.Pages.size());
        if (Frame.Animation >= Model.Animations.size())
            return Fail("preview", "frame %s belongs to animation %zu of %zu", Frame.Key.c_str(), Frame.Animation,
                        Model.Animations.size());
        // An alias must name an earlier entry, and -1 means that the frame is none. The script
        // follows aliasOf until it is negative, and because each step lowers the index, that walk
        // ends. Entry 3 may alias 2 and entry 2 alias 0, but an entry that names itself, or two
        // that name each other, are refused here.
        if (Frame.AliasOf < -1 || Frame.AliasOf >= int64_t(At))
            return Fail("preview", "frame %s aliases entry %lld, which is no earlier entry", Frame.Key.c_str(),
                        static_cast<long long>(Frame.AliasOf));
    }
    // AppendAnimations writes these numbers as they are, and the script looks up frames and keys
    // with them, where a number too high would read as undefined.
    for (const CAtlasAnimation &Animation : Model.Animations)
        for (size_t Entry : Animation.Frames)
            if (Entry >= Model.Frames.size())
                return Fail("preview", "animation %s lists frame %zu of %zu", Animation.Name.c_str(), Entry,
                            Model.Frames.size());
    return true;
}

// Serves the summary line; the data block carries the bare number as depth. A depth other than 32,
// 24 or 8 gets a wording of its own rather than a failure, so the page is still written.
static const char *FormatOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA8888" : BitsPerPixel == 24 ? "RGB888" : BitsPerPixel == 8 ? "L8" : "unknown depth";
}

// N in groups of three digits apart by thin spaces, as the script shows numbers.
static void AppendGrouped(std::string &Text, size_t N) {
    // A separator goes in wherever the number of digits still to come is a multiple of three,
    // except before the first digit. For 1234567 that is at index 1, with six left, and at index
    // 4, with three left, which gives 1 234 567. The separator's bytes are U+2009 in UTF-8, the
    // character that the script's group function inserts.
    std::string Digits;
    AppendNumber(Digits, N);
    for (size_t At = 0; At < Digits.size(); ++At) {
        if (At > 0 && (Digits.size() - At) % 3 == 0) Text += "\xE2\x80\x89";
        Text += Digits[At];
    }
}

// The run in one line above everything: what a person checks first.
static void AppendSummary(const CAtlasModel &Model, size_t Cells, std::string &Text) {
    // The words bring their own leading blank. Only exactly 1 takes the singular, so zero reads 0
    // pages.
    const auto Count = [&Text](size_t N, const char *One, const char *Many) {
        AppendGrouped(Text, N);
        Text += N == 1 ? One : Many;
    };
    // Lands inside the header element that PageHead leaves open. The version is the one piece of
    // model text here and goes through AppendHtmlText; the rest is numbers and fixed words.
    Text += "<p>";
    Count(Model.Pages.size(), " page", " pages");
    Text += " &middot; ";
    Count(Model.Frames.size(), " frame", " frames");
    Text += " in ";
    Count(Cells, " cell", " cells");
    Text += " &middot; ";
    Count(Model.Animations.size(), " animation", " animations");
    Text += " &middot; ";
    Text += FormatOf(Model.BitsPerPixel);
    if (Model.Premultiplied) Text += ", premultiplied";
    // A NaN is unequal to 1 and would pass the first test, so the second is needed to keep it, and
    // the infinities, from being printed.
    if (Model.Scale != 1 && std::isfinite(Model.Scale)) {
        Text += " &middot; scale ";
        AppendNumber(Text, Model.Scale);
    }
    if (!Model.Version.empty()) {
        Text += " &middot; frameLoom ";
        AppendHtmlText(Text, Model.Version);
    }
    Text += "</p>\n";
}

// The per-frame fields in the order of the data's flat "frames" list.
static const char FrameFields[] =
    R"(["page","x","y","w","h","shownX","shownY","sourceW","sourceH","trimmed","aliasOf","animation","index"])";

// Writes two parallel lists: keys, with one string for each frame, and frames, one flat run of 13
// numbers for each. A frame's position in Model.Frames is the number that aliasOf and the
// animations use, so neither list may skip or reorder an entry. The leading comma means that
// another member has to come before this one.
static void AppendFrames(const CAtlasModel &Model, std::string &Text) {
    Text += ",\n\"keys\":[";
    for (size_t At = 0; At < Model.Frames.size(); ++At) {
        if (At) Text += ',';
        AppendJsonString(Text, Model.Frames[At].Key);
    }
    Text += "],\n\"frames\":[";
    for (size_t At = 0; At < Model.Frames.size(); ++At) {
        const CAtlasFrame &Frame = Model.Frames[At];
        // The order must match FrameFields name by name, and also the offsets written into the
        // script, which takes only the count of fields from those names. Trimmed becomes 0 or 1,
        // and a frame that is no alias writes -1. With 13 fields, frame 2 starts at position 26
        // and its aliasOf stands at 36.
        const int64_t Fields[] = {int64_t(Frame.Page), Frame.Frame.X,     Frame.Frame.Y,      Frame.Frame.Width,
                                  Frame.Frame.Height,  Frame.Shown.X,     Frame.Shown.Y,      Frame.SourceWidth,
                                  Frame.SourceHeight,  Frame.Trimmed,     Frame.AliasOf,      int64_t(Frame.Animation),
                                  int64_t(Frame.Index)};
        for (size_t Field = 0; Field < sizeof Fields / sizeof *Fields; ++Field) {
            // Puts a comma before each number except the very first of the list, so nothing marks
            // where one frame ends and the next begins; the script relies on the fixed count
            // alone.
            if (At || Field) Text += ',';
            AppendNumber(Text, Fields[Field]);
        }
    }
    Text += ']';
}

// Each frames list holds indexes into the flat list, in playing order, and may name an entry more
// than once. The script clamps fps to between 1 and 240 when it plays but shows the value as
// written. At 12 fps with 8 entries, a clock of 1000 ms gives 12 modulo 8, which is index 4, and
// the card reads 5/8. An empty list is allowed: its card says that no frame shows.
static void AppendAnimations(const CAtlasModel &Model, std::string &Text) {
    Text += ",\n\"animations\":[";
    for (size_t At = 0; At < Model.Animations.size(); ++At) {
        const CAtlasAnimation &Animation = Model.Animations[At];
        Text += At ? ",\n{\"name\":" : "\n{\"name\":";
        AppendJsonString(Text, Animation.Name);
        Text += ",\"fps\":";
        AppendNumber(Text, Animation.Fps);
        Text += Animation.FpsGiven ? ",\"fpsGiven\":true" : ",\"fpsGiven\":false";
        Text += ",\"frames\":[";
        for (size_t Entry = 0; Entry < Animation.Frames.size(); ++Entry) {
            if (Entry) Text += ',';
            AppendNumber(Text, Animation.Frames[Entry]);
        }
        Text += "]}";
    }
    Text += "]";
}

// The one JSON block the script reads. Cells and Covered are each page's
// frames that are no alias and the pixels they cover.
static void AppendData(const CAtlasModel &Model, const std::vector<size_t> &Cells,
                       const std::vector<uint64_t> &Covered, std::string &Text) {
    // Stands between the script element that PageBody opens and the tag with which PageScript
    // closes it. A string from the model therefore has to pass AppendJsonString, or a closing
    // script tag inside a name would end the block early and leave JSON that does not parse. Cells
    // and Covered need one entry for each page, as Occupancy fills them.
    Text += "{\"version\":";
    AppendJsonString(Text, Model.Version);
    Text += ",\"depth\":";
    AppendNumber(Text, Model.BitsPerPixel);
    Text += Model.Premultiplied ? ",\"premultiplied\":true" : ",\"premultiplied\":false";
    Text += ",\"scale\":";
    // JSON has no infinity or NaN, and JSON.parse would throw on the words that AppendNumber
    // writes for them, which would stop the script before it draws anything.
    if (std::isfinite(Model.Scale))
        AppendNumber(Text, Model.Scale);
    else
        Text += "null";
    Text += ",\n\"pages\":[";
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        Text += Page ? ",\n{\"image\":" : "\n{\"image\":";
        AppendJsonString(Text, Model.Pages[Page].Image);
        Text += ",\"url\":";
        // The image member is the name to show, the url member the address the script loads. The
        // address is made from the raw bytes of the name, so bytes that show as U+FFFD in the one
        // are still kept as percent escapes in the other.
        AppendJsonString(Text, EscapeUrlPath(Model.Pages[Page].Image));
        Text += ",\"w\":";
        AppendNumber(Text, Model.Pages[Page].Width);
        Text += ",\"h\":";
        AppendNumber(Text, Model.Pages[Page].Height);
        Text += ",\"cells\":";
        AppendNumber(Text, Cells[Page]);
        Text += ",\"covered\":";
        AppendNumber(Text, Covered[Page]);
        Text += '}';
    }
    Text += "],\n\"fields\":";
    // The script takes S from the length of this list, so a name added here without a number added
    // in AppendFrames would shift every frame after the first.
    Text += FrameFields;
    AppendFrames(Model, Text);
    AppendAnimations(Model, Text);
    Text += "}";
}

// Uses Frame.Page as an index unchecked, so CheckIndexes must have passed before. Aliases are left
// out because they reuse the rectangle of an earlier entry and would raise the cell count without
// adding a cell. Cells counts rectangles even where they overlap, while Covered counts each pixel
// once and only within the page. A page without frames gets 0 for both.
static void Occupancy(const CAtlasModel &Model, std::vector<size_t> &Cells, std::vector<uint64_t> &Covered) {
    std::vector<std::vector<CAtlasRect>> Rects(Model.Pages.size());
    for (const CAtlasFrame &Frame : Model.Frames)
        if (Frame.AliasOf < 0) Rects[Frame.Page].push_back(Frame.Frame);
    Cells.assign(Model.Pages.size(), 0);
    Covered.assign(Model.Pages.size(), 0);
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        Cells[Page] = Rects[Page].size();
        Covered[Page] = CoveredPixels(Rects[Page], Model.Pages[Page].Width, Model.Pages[Page].Height);
    }
}

// Returns true with the page in Html, or false with Html empty after handing the reason to Fail.
// Whatever Html held before is gone in either case. An empty model is no failure: the script then
// shows notes in place of the pages and the animations.
bool WritePreview(const CAtlasModel &Model, std::string &Html) {
    Html.clear();
    if (!CheckIndexes(Model)) return false;
    try {
        std::vector<size_t> Cells;
        std::vector<uint64_t> Covered;
        Occupancy(Model, Cells, Covered);
        // A hint that spares most of the regrowth. It allows 64 bytes for each frame's numbers and
        // counts keys at their raw size, before any escapes. Where it falls short, the string
        // grows as usual, at the cost of a copy.
        size_t Estimate = sizeof PageHead + sizeof PageBody + sizeof PageScript + 64 * Model.Frames.size();
        for (const CAtlasFrame &Frame : Model.Frames) Estimate += Frame.Key.size();
        std::string Text;
        Text.reserve(Estimate);
        Text += PageHead;
        // The summary's cells are the frames that are no alias, summed over the pages, while its
        // frame count includes the aliases: ten frames of which three are aliases read as 10
        // frames in 7 cells.
        size_t AllCells = 0;
        for (size_t Count : Cells) AllCells += Count;
        AppendSummary(Model, AllCells, Text);
        Text += PageBody;
        AppendData(Model, Cells, Covered, Text);
        Text += PageScript;
        // A swap copies no text and throws nothing, so Html goes from empty to the full page in
        // one step. An exception in the lines above leaves no part of a page behind in it.
        Html.swap(Text);
        return true;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    // Both handlers are empty and fall through to here: bad_alloc when memory runs out,
    // length_error when a size passes what a string or vector can hold. Either becomes an ordinary
    // failure for the caller; an exception of another type would pass through.
    Html.clear();
    return Fail("preview", "out of memory for the preview of %zu frames", Model.Frames.size());
}
