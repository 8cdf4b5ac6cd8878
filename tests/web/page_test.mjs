// The page in a real browser: the same pixels as the native program's --screenshot (the menu and
// each effect's first pass at a frozen clock, runs on a fixed virtual clock), the pace from the
// program's own counters, the error report, a hidden tab and its return, resize and device
// pixel ratio, and PrtSc's file.
//   node page_test.mjs NATIVE_BINARY SITE_DIR FOLDER_WITH_NODE_MODULES
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { launch, serve } from "./browser.mjs";

const [bin, site, modules] = process.argv.slice(2).map((a) => path.resolve(a));
const puppeteer = createRequire(path.join(modules, "x.js"))("puppeteer-core");
const build = path.dirname(bin);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "nightlights-web-"));
const noon = 1798113600;  // 2026-12-24 12:00:00 UTC
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures++;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The native program's screenshot of a run, as a data URL.
function native(name, env, args, input) {
  const file = path.join(tmp, name + ".png");
  execFileSync(bin, ["--display=none", `--screenshot=${file}`, ...args],
               { env: { ...process.env, TZ: "UTC", ...env }, input, stdio: ["pipe", "ignore", "inherit"] });
  return "data:image/png;base64," + fs.readFileSync(file).toString("base64");
}
// The same with standard output on a terminal of its own (script(1)), where the program's text
// shows on the screen, and its input ending at once (tools/fixedclock.cpp), so that the screen
// is the one first drawn.
function onConsole(name, args) {
  const file = path.join(tmp, name + ".png");
  const quoted = [bin, "--display=none", `--screenshot=${file}`, ...args].map((a) => `'${a}'`).join(" ");
  execFileSync("script", ["-qec", quoted, "/dev/null"], {
    env: { ...process.env, TZ: "UTC", SHELL: "/bin/sh", LD_PRELOAD: path.join(build, "libfixedclock.so"),
           FIXEDCLOCK_WALL: String(noon), FIXEDCLOCK_KEYS: "", FIXEDCLOCK_END_MS: "0" },
    stdio: ["ignore", "ignore", "inherit"] });
  return "data:image/png;base64," + fs.readFileSync(file).toString("base64");
}
const frozen = (name, args, input) => native(name, {
  LD_PRELOAD: path.join(build, "libnightlights_freeze_time.so"), NIGHTLIGHTS_FROZEN_TIME: String(noon) },
  args, input);
const fixed = (name, args, endMs) => native(name, {
  LD_PRELOAD: path.join(build, "libfixedclock.so"), FIXEDCLOCK_WALL: String(noon),
  FIXEDCLOCK_KEYS: "", FIXEDCLOCK_END_MS: String(endMs) }, args, "");

process.env.TZ = "UTC";
const { server, url } = await serve(site);
const browser = await launch(puppeteer);

// A page with `clockScript` run before the page's own (it may set window.nightlightsClock).
async function open(query, { clockScript = null, viewport = { width: 800, height: 600 } } = {}) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => check(false, `no error on the page: ${e.message}`));
  await page.emulateTimezone("UTC");
  await page.setViewport(viewport);
  if (clockScript) await page.evaluateOnNewDocument(clockScript);
  await page.goto(url + query);
  await page.waitForFunction(() => window.nightlights && window.nightlights.ready, { timeout: 20000 });
  return page;
}

// Whether the page's screen at the mode's resolution (as PrtSc saves it) has the pixels of the
// PNG at `reference`; the number of pixels that differ, or a reason.
async function differs(page, reference) {
  return page.evaluate(async (ref) => {
    const load = (src) => new Promise((ok, no) => {
      const img = new Image();
      img.onload = () => ok(img);
      img.onerror = no;
      img.src = src;
    });
    const pixels = (img) => {
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, img.width, img.height).data;
    };
    const a = await load(window.nightlights.capture()), b = await load(ref);
    if (a.width !== b.width || a.height !== b.height)
      return `size ${a.width}x${a.height}, not ${b.width}x${b.height}`;
    const pa = pixels(a), pb = pixels(b);
    let n = 0;
    for (let i = 0; i < pa.length; i += 4)
      if (pa[i] !== pb[i] || pa[i + 1] !== pb[i + 1] || pa[i + 2] !== pb[i + 2]) n++;
    return n;
  }, reference);
}

// The wall clock frozen at `noon`, as the native time shim holds it, the monotonic clock in
// whole ms (so that the origin that holds the wall clock still is exact). With `key`, an x is
// typed before the first frame, as the native run has it in its input from the start.
const frozenClock = (key) => `(() => {
  let t0 = null;
  window.nightlightsClock = () => {
    if (t0 === null) {
      t0 = performance.now();
      if (${key}) window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyX", key: "x" }));
    }
    const now = Math.floor(performance.now() - t0);
    return { now, origin: ${noon * 1000} - now };
  };
})();`;

// Virtual time as tools/fixedclock.cpp makes it: 16 ms a frame from the wall clock's `noon`, and
// an x typed at the frame that reaches END (the frame before it held the clock the key is
// stamped with, so the native run's input ends 16 ms earlier).
const virtualClock = (end) => `(() => {
  let frame = 0;
  window.nightlightsClock = () => {
    const now = frame++ * 16;
    if (now === ${end}) window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyX", key: "x" }));
    return { now, origin: ${noon * 1000} };
  };
})();`;

async function ended(page, ms = 20000) {
  await page.waitForFunction(() => window.nightlights.ended, { timeout: ms });
}

try {
  // The menu, ended by Esc: its final screen stays.
  {
    const ref = onConsole("menu", []);
    const page = await open("", { clockScript: frozenClock(false) });
    await page.waitForFunction(() => window.nightlights.draws > 0);
    check((await page.evaluate(() => window.nightlights.text())).includes("Which screenaver?"),
          "the menu is shown");
    const framesWhileWaiting = await page.evaluate(() => window.nightlights.frames);
    await sleep(500);
    check(await page.evaluate(() => window.nightlights.frames) === framesWhileWaiting,
          "no frames while the menu waits for a key");
    await page.keyboard.press("Escape");
    await ended(page);
    check(await differs(page, ref) === 0, "menu: the final screen is the native one");
    check(await page.$eval("#notice", (e) => !e.hidden && e.textContent.includes("Start again")),
          "after Esc the page offers to start again");
    await page.click("#again");
    await page.waitForFunction(() => !window.nightlights.ended && window.nightlights.text().includes("Which"));
    check(true, "started again");
    await page.close();
  }
  // Each effect's first pass at a frozen clock.
  for (const effect of [1, 2, 3, 4]) {
    const ref = frozen(`effect${effect}`, [`--effect=${effect}`], "x");
    const page = await open(`?effect=${effect}`, { clockScript: frozenClock(true) });
    await ended(page);
    check(await differs(page, ref) === 0, `effect ${effect}: the first pass at a frozen clock is the native one`);
    await page.close();
  }
  // Runs on a fixed virtual clock.
  for (const [effect, end] of [[1, 3200], [2, 4800], [3, 2400], [4, 6400]]) {
    const ref = fixed(`fixed${effect}`, [`--effect=${effect}`], end - 16);
    const page = await open(`?effect=${effect}`, { clockScript: virtualClock(end) });
    await ended(page, 60000);
    check(await differs(page, ref) === 0, `effect ${effect}: ${end} ms on a virtual clock is the native run`);
    await page.close();
  }
  // The pace on the program's own clock.
  {
    // Between two readings, past the start, where the queue is first filled without a wait.
    const page = await open("?effect=1");
    await sleep(1000);
    const first = await page.evaluate(() => window.nightlights.run());
    await sleep(5000);
    const last = await page.evaluate(() => window.nightlights.run());
    const rate = (last.tones - first.tones) / (last.seconds - first.seconds);
    check(Math.abs(rate - 194.2) < 0.5,
          `pace: ${rate.toFixed(2)} tones/s over ${(last.seconds - first.seconds).toFixed(2)} s`);
    await page.close();
  }
  // The error report on an adapter without the menu's mode, and its "Hit any key".
  {
    const ref = onConsole("ega", ["--adapter=ega"]);
    const page = await open("?adapter=ega");
    await page.waitForFunction(() => window.nightlights.text().includes("Hit any key"));
    check(true, "the error report asks for a key");
    // Keys typed before the report waits are cleared, as DOS's wait for a new key does.
    await sleep(500);
    check(!(await page.evaluate(() => window.nightlights.ended)), "it waits for the key");
    await page.keyboard.press("x");
    await ended(page);
    check(await page.evaluate(() => window.nightlights.exitCode) !== undefined, "then the program ends");
    check(await differs(page, ref) === 0, "the error report's final screen is the native one");
    await page.close();
  }
  // A bad option is said on the page.
  {
    const page = await open("?adapter=hercules");
    check((await page.$eval("#notice-text", (e) => e.textContent)).includes("adapter must be"),
          "a bad option is reported on the page");
    await page.close();
  }
  // A hidden tab: no burst and no freeze on its return.
  {
    const page = await open("?effect=1");
    await sleep(1000);
    const before = await page.evaluate(() => window.nightlights.run());
    const other = await browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.hidden, { timeout: 5000 }).catch(() => {});
    const hidden = await page.evaluate(() => document.hidden);
    check(hidden, "the tab is hidden behind another");
    await sleep(3000);
    await page.bringToFront();
    await page.waitForFunction(() => !document.hidden);
    const frames = await page.evaluate(() => window.nightlights.frames);
    await sleep(500);
    const after = await page.evaluate(() => window.nightlights.run());
    const gained = after.tones - before.tones;
    check(gained < 194.2 * 1.0 + 40, `no burst on return: ${gained} tones in ~0.5 s shown after 3 s hidden`);
    check(await page.evaluate(() => window.nightlights.frames) > frames + 10, "frames go on after the return");
    await other.close();
    await page.close();
  }
  // Resize and device pixel ratio: the canvas in device pixels, a 4:3 picture between black bars.
  {
    const page = await open("", { viewport: { width: 1000, height: 500, deviceScaleFactor: 2 } });
    await page.waitForFunction(() => window.nightlights.draws > 0);
    const probe = () => page.evaluate(() => {
      const c = document.getElementById("screen");
      const g = c.getContext("2d");
      const px = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3)).join(",");
      return { w: c.width, h: c.height, px: [px(0, 0), px(Math.floor(c.width / 2), 2), px(c.width - 1, c.height - 1)] };
    });
    let p = await probe();
    check(p.w === 2000 && p.h === 1000, `the canvas is 2000x1000 device pixels (${p.w}x${p.h})`);
    check(p.px[0] === "0,0,0" && p.px[2] === "0,0,0", "the bars beside the picture are black");
    check(p.px[1] !== "0,0,0", `the menu's title bar is at the picture's top (${p.px[1]})`);
    await page.setViewport({ width: 400, height: 600, deviceScaleFactor: 1 });
    await page.waitForFunction(() => document.getElementById("screen").width === 400);
    await sleep(300);
    p = await probe();
    check(p.w === 400 && p.h === 600 && p.px[0] === "0,0,0", "after a resize: bars above and below");
    const row = await page.evaluate(() => {
      const c = document.getElementById("screen");
      const d = c.getContext("2d").getImageData(200, 0, 1, 600).data;
      let first = -1;
      for (let y = 0; y < 600; y++) if (d[y * 4] + d[y * 4 + 1] + d[y * 4 + 2] > 0) { first = y; break; }
      return first;
    });
    check(row === 150, `the 400x300 picture starts 150 rows down (${row})`);
    await page.close();
  }
  // PrtSc saves the screen at the mode's own resolution.
  {
    const downloads = path.join(tmp, "downloads");
    fs.mkdirSync(downloads);
    const page = await open("");
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    await page.waitForFunction(() => window.nightlights.draws > 0);
    await page.keyboard.press("PrintScreen");
    let files = [];
    for (let i = 0; i < 50 && !files.some((f) => f.endsWith(".png")); i++) {
      await sleep(100);
      files = fs.readdirSync(downloads);
    }
    const name = files.find((f) => f.endsWith(".png")) || "";
    check(/^nightlights-\d{8}-\d{6}\.png$/.test(name), `PrtSc saved ${name || "nothing"}`);
    if (name) {
      const png = fs.readFileSync(path.join(downloads, name));
      const w = png.readUInt32BE(16), h = png.readUInt32BE(20);
      check(w === 720 && h === 400, `at the text mode's 720x400 (${w}x${h})`);
      check(await differs(page, "data:image/png;base64," + png.toString("base64")) === 0,
            "the file has the screen's pixels");
    }
    check(!(await page.evaluate(() => window.nightlights.ended)), "PrtSc does not reach the program");
    await page.close();
  }
} catch (e) {
  check(false, `the run went through: ${e.stack || e}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
