// What the page's tests share: a static server on the loopback for the built page (under a
// subfolder, as a site would put it) and Debian's chromium, headless, driven by puppeteer-core.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
                ".wasm": "application/wasm", ".png": "image/png" };

// Serves `root` at http://127.0.0.1:PORT/some/folder/; resolves to that address.
export function serve(root, extra = {}) {
  const prefix = "/some/folder/";
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (extra[url.pathname]) {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(extra[url.pathname]);
      return;
    }
    if (!url.pathname.startsWith(prefix)) { res.writeHead(404); res.end(); return; }
    const rel = url.pathname.slice(prefix.length) || "index.html";
    const file = path.join(root, path.normalize(rel));
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    resolve({ server, base: `http://127.0.0.1:${server.address().port}`, url: `http://127.0.0.1:${server.address().port}${prefix}` });
  }));
}

export const chromiumPath = ["/usr/bin/chromium", "/usr/lib/chromium/chromium"].find((p) => fs.existsSync(p));

// A fresh headless chromium with a profile of its own, removed at close.
export async function launch(puppeteer, extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "nightlights-chromium-"));
  const args = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
                ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromiumPath, headless: true, args,
                                           ignoreDefaultArgs: ["--headless"], pipe: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}
