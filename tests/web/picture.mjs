// The README's picture of the page: headless chromium showing the first effect for two seconds.
//   node picture.mjs SITE_DIR FOLDER_WITH_NODE_MODULES OUT.png
import { createRequire } from "node:module";
import path from "node:path";
import { launch, serve } from "./browser.mjs";

const [site, modules, out] = process.argv.slice(2).map((a) => path.resolve(a));
const puppeteer = createRequire(path.join(modules, "x.js"))("puppeteer-core");
const { server, url } = await serve(site);
const browser = await launch(puppeteer);
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 500 });
  await page.goto(url + "?effect=1");
  await page.waitForFunction(() => window.nightlights && window.nightlights.ready);
  await new Promise((r) => setTimeout(r, 2000));
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  server.close();
}
