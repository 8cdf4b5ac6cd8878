// By hand (bench/web_load.sh): the page in Debian's chromium, headless, against a minimal page
// of our own that puts one image of the canvas's size per animation frame. Each case runs in a
// browser of its own (the GPU process serves every tab of a browser), in ROUNDS interleaved
// rounds, so that the cases of a round meet the same load on the machine.
//   [BEFORE=OTHER_SITE_DIR] node web_load.mjs SITE_DIR FOLDER_WITH_NODE_MODULES [SECONDS] [ROUNDS]
// With PROFILE=1, instead: the minimal page's and each effect's busiest functions by their own time, from the
// renderer's sampling profiler (a wasm linked with --profiling-funcs names its functions).
import fs from "node:fs";
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import zlib from "node:zlib";
import { chromiumPath, launch, serve } from "../tests/web/browser.mjs";

const [site, modules] = process.argv.slice(2, 4).map((a) => path.resolve(a));
const seconds = Number(process.argv[4] || 10);
const rounds = Number(process.argv[5] || 3);
// An idle renderer costs a few clock ticks in a whole run: the menu is measured twice as long.
const idleSeconds = 2 * seconds;
const warmupMs = 2000;
const viewport = { width: 800, height: 600, deviceScaleFactor: 1 };
const puppeteer = createRequire(path.join(modules, "x.js"))("puppeteer-core");
const tick = Number(execFileSync("getconf", ["CLK_TCK"]).toString());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The least a page showing a moving picture costs: the canvas as the page lays it out, one
// putImageData of all of it from each animation frame, one pixel changed a frame.
const minimal = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="page.css"></head>
<body><canvas id="screen"></canvas><script>
const canvas = document.getElementById("screen");
const context = canvas.getContext("2d", { alpha: false });
canvas.width = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
canvas.height = Math.max(1, Math.round(canvas.clientHeight * devicePixelRatio));
const image = new ImageData(canvas.width, canvas.height);
let n = 0;
function frame() {
  image.data[(n++ % (canvas.width * canvas.height)) * 4] = 255;
  context.putImageData(image, 0, 0);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>`;

// Run before either page's own script: counts animation frames, puts and the bytes they put,
// and notes the moment of the first put (from the navigation's start).
function instrument() {
  const s = (window.__bench = { first: null, frames: 0, puts: 0, bytes: 0 });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, x, y, w, h) {
    if (s.first === null) s.first = performance.now();
    s.puts++;
    s.bytes += (arguments.length >= 7 ? w * h : image.width * image.height) * 4;
    return put.apply(this, arguments);
  };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((t) => {
    s.frames++;
    callback(t);
  });
}

// The browser's descendants by their kind (--type= in the command line), with their CPU ticks.
function processes(root) {
  const children = new Map();
  const ticks = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = new Map();
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    let kind = "browser";
    try {
      const type = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, "utf8"));
      if (type) kind = type[1];
    } catch {
      continue;
    }
    found.set(pid, { kind, ticks: ticks.get(pid) || 0 });
    queue.push(...(children.get(pid) || []));
  }
  return found;
}

// CPU of each kind over the interval, in percent of one core; a process born meanwhile counts
// from zero.
function cpu(before, after, wallS) {
  const by = { renderer: 0, "gpu-process": 0, browser: 0 };
  for (const [pid, p] of after) {
    if (!(p.kind in by)) continue;
    by[p.kind] += p.ticks - (before.get(pid)?.ticks || 0);
  }
  const pct = (t) => (100 * t) / tick / wallS;
  return { renderer: pct(by.renderer), gpu: pct(by["gpu-process"]), browser: pct(by.browser) };
}

const { server, url } = await serve(site, { "/some/folder/minimal.html": minimal });

async function measure(name, address, runS) {
  const browser = await launch(puppeteer);
  try {
    const [page] = await browser.pages();
    await page.setViewport(viewport);
    await page.evaluateOnNewDocument(instrument);
    await page.goto(address);
    await page.waitForFunction(() => window.__bench.first !== null, { timeout: 30000 });
    const first = await page.evaluate(() => window.__bench.first);
    await sleep(warmupMs);
    const pid = browser.process().pid;
    const m0 = await page.metrics();
    const c0 = await page.evaluate(() => ({ ...window.__bench }));
    const p0 = processes(pid);
    const t0 = process.hrtime.bigint();
    await sleep(runS * 1000);
    const p1 = processes(pid);
    const wallS = Number(process.hrtime.bigint() - t0) / 1e9;
    const c1 = await page.evaluate(() => ({ ...window.__bench }));
    const m1 = await page.metrics();
    const frames = c1.frames - c0.frames;
    return {
      name, first, ...cpu(p0, p1, wallS),
      fps: frames / wallS,
      puts: (c1.puts - c0.puts) / wallS,
      kbPerFrame: frames ? (c1.bytes - c0.bytes) / 1024 / frames : 0,
      scriptMs: ((m1.ScriptDuration - m0.ScriptDuration) * 1000) / wallS,
      taskMs: ((m1.TaskDuration - m0.TaskDuration) * 1000) / wallS,
    };
  } finally {
    await browser.close();
  }
}

// The functions that took the most time of their own over `runS` seconds of the page at `address`.
async function profile(address, runS) {
  const browser = await launch(puppeteer);
  try {
    const [page] = await browser.pages();
    await page.setViewport(viewport);
    await page.goto(address);
    await sleep(warmupMs);
    const session = await page.createCDPSession();
    await session.send("Profiler.enable");
    await session.send("Profiler.setSamplingInterval", { interval: 100 });
    await session.send("Profiler.start");
    await sleep(runS * 1000);
    const { profile: p } = await session.send("Profiler.stop");
    const self = new Map();
    const byId = new Map(p.nodes.map((n) => [n.id, n]));
    const intervals = p.timeDeltas;
    p.samples.forEach((id, i) => {
      const name = byId.get(id).callFrame.functionName || "(anonymous)";
      self.set(name, (self.get(name) || 0) + (intervals[i + 1] || 0));
    });
    const total = [...self.values()].reduce((a, b) => a + b, 0);
    const busy = total - (self.get("(idle)") || 0);
    return [`  ${(busy / 1000 / runS).toFixed(2).padStart(7)} ms/s busy in all`,
            ...[...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 15)
                .map(([name, us]) => `  ${(us / 1000 / runS).toFixed(2).padStart(7)} ms/s ` +
                                     `${((100 * us) / total).toFixed(1).padStart(5)}% ${name}`)];
  } finally {
    await browser.close();
  }
}

if (process.env.PROFILE) {
  for (const [name, query] of [["minimal page", "minimal.html"], ["effect 1", "?effect=1"],
                                 ["effect 2", "?effect=2"], ["effect 3", "?effect=3"],
                                 ["effect 4", "?effect=4"]]) {
    console.log(`${name}:`);
    console.log((await profile(url + query, seconds)).join("\n"));
  }
  server.close();
  process.exit(0);
}

const cases = [
  ["minimal page", url + "minimal.html", seconds],
  ...[1, 2, 3, 4].map((e) => [`effect ${e}`, `${url}?effect=${e}`, seconds]),
  ["idle menu", url, idleSeconds],
];
// BEFORE names another build's site (an earlier page to compare with): each effect of it runs
// right after the same effect of this one, so that the two meet the same load.
let before = null;
if (process.env.BEFORE) {
  before = await serve(path.resolve(process.env.BEFORE));
  for (const e of [4, 3, 2, 1]) {
    const at = cases.findIndex(([name]) => name === `effect ${e}`);
    cases.splice(at + 1, 0, [`before: ${e}`, `${before.url}?effect=${e}`, seconds]);
  }
}
const results = new Map(cases.map(([name]) => [name, []]));
const f = (x, d = 2) => x.toFixed(d);
const version = execFileSync(chromiumPath, ["--version"]).toString().trim();
console.log(`${version}, ` +
            `${viewport.width}x${viewport.height}, ${seconds} s a case (the menu ${idleSeconds} s), ` +
            `${rounds} rounds`);
for (let round = 1; round <= rounds; round++) {
  let base = null;
  for (const [name, address, runS] of cases) {
    const r = await measure(name, address, runS);
    if (!base) base = r;
    r.ratio = (r.renderer + r.gpu) / (base.renderer + base.gpu);
    results.get(name).push(r);
    console.log(`round ${round} ${name.padEnd(13)} renderer ${f(r.renderer)}% gpu ${f(r.gpu)}% ` +
                `browser ${f(r.browser)}% (${f(r.ratio)}x) ${f(r.fps, 1)} frames/s ` +
                `${f(r.puts, 1)} puts/s ${f(r.kbPerFrame, 1)} KB/frame script ${f(r.scriptMs)} ms/s ` +
                `tasks ${f(r.taskMs)} ms/s first put ${f(r.first, 0)} ms`);
  }
}
server.close();
if (before) before.server.close();

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
console.log("\n| case | renderer + GPU, % of a core (rounds) | × minimal page (median) | " +
            "frames/s | KB put a frame | first put |");
console.log("|---|---|---|---|---|---|");
for (const [name, rs] of results) {
  const totals = rs.map((r) => f(r.renderer + r.gpu)).join(" / ");
  console.log(`| ${name} | ${totals} | ${f(median(rs.map((r) => r.ratio)))}× | ` +
              `${f(median(rs.map((r) => r.fps)), 1)} | ${f(median(rs.map((r) => r.kbPerFrame)), 1)} | ` +
              `${f(median(rs.map((r) => r.first)), 0)} ms |`);
}
let total = 0;
console.log("\n| file | bytes | gzipped (-9) |\n|---|---|---|");
for (const file of ["nightlights.wasm", "nightlights.js"]) {
  const bytes = fs.readFileSync(path.join(site, file));
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  total += gz;
  console.log(`| ${file} | ${bytes.length} | ${gz} (${f(gz / 1024, 1)} KiB) |`);
}
console.log(`| wasm and glue | | ${total} (${f(total / 1024, 1)} KiB) |`);
