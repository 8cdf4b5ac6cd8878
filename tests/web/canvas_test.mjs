// The canvas in a real browser: a picture drawn frame by frame, only where it changed, is the one
// drawn whole. Each effect runs on a virtual clock that then stands still; the canvas is read,
// the page is made to draw everything again (a resize there and back) and read again.
//   node canvas_test.mjs NATIVE_BINARY SITE_DIR FOLDER_WITH_NODE_MODULES
import { createRequire } from "node:module";
import path from "node:path";
import { launch, serve } from "./browser.mjs";

const [site, modules] = process.argv.slice(3).map((a) => path.resolve(a));
const puppeteer = createRequire(path.join(modules, "x.js"))("puppeteer-core");
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures++;
}

// 16 ms a frame from noon of a fixed day, standing still at `end`.
const stoppingClock = (end) => `(() => {
  let frame = 0;
  window.nightlightsClock = () => ({ now: Math.min(frame++ * 16, ${end}), origin: 1798113600000 });
})();`;

const { server, url } = await serve(site);
const browser = await launch(puppeteer);

// The canvas's pixels kept in the page as `name`; returns how many are not black.
const keep = (page, name) => page.evaluate((n) => {
  const c = document.getElementById("screen");
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  window[n] = d;
  let lit = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) lit++;
  return lit;
}, name);

try {
  const sizes = [{ width: 800, height: 600, deviceScaleFactor: 1 },
                 { width: 1000, height: 500, deviceScaleFactor: 2 },
                 { width: 517, height: 389, deviceScaleFactor: 1 }];
  for (const [effect, end] of [[1, 2400], [2, 2400], [3, 2400], [4, 2400]]) {
    for (const viewport of sizes) {
      const what = `effect ${effect} at ${viewport.width}x${viewport.height}@${viewport.deviceScaleFactor}`;
      const page = await browser.newPage();
      page.on("pageerror", (e) => check(false, `no error on the page: ${e.message}`));
      await page.setViewport(viewport);
      await page.evaluateOnNewDocument(stoppingClock(end));
      await page.goto(`${url}?effect=${effect}`);
      // Past the clock's end, and a few frames more in which nothing may change.
      await page.waitForFunction((n) => window.nightlights && window.nightlights.frames > n,
                                 { timeout: 30000 }, end / 16 + 10);
      const lit = await keep(page, "byParts");
      const draws = await page.evaluate(() => window.nightlights.draws);
      check(draws > end / 16 / 2, `${what}: drawn in ${draws} frames`);
      await page.setViewport({ ...viewport, width: viewport.width + 3 });
      await page.waitForFunction((w) => document.getElementById("screen").width === w, {},
                                 (viewport.width + 3) * viewport.deviceScaleFactor);
      await page.setViewport(viewport);
      await page.waitForFunction((w, d) => document.getElementById("screen").width === w &&
                                           window.nightlights.draws > d,
                                 {}, viewport.width * viewport.deviceScaleFactor, draws + 1);
      await new Promise((r) => setTimeout(r, 100));
      const litAgain = await keep(page, "whole");
      const differ = await page.evaluate(() => {
        let n = 0;
        for (let i = 0; i < window.whole.length; i += 4)
          if (window.whole[i] !== window.byParts[i] || window.whole[i + 1] !== window.byParts[i + 1] ||
              window.whole[i + 2] !== window.byParts[i + 2]) n++;
        return window.whole.length === window.byParts.length ? n : -1;
      });
      check(lit > 1000 && litAgain === lit && differ === 0,
            `${what}: the picture drawn by parts (${lit} pixels lit) is the one drawn whole ` +
            `(${litAgain} lit, ${differ} differ)`);
      await page.close();
    }
  }
} finally {
  await browser.close();
  server.close();
}
if (failures) {
  console.log(`${failures} failed`);
  process.exit(1);
}
