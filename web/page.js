// The page around the program: it makes the machine from the URL's options, runs it from the
// animation frames, puts into the canvas what each frame changed, and hands keys and taps over.
// The wasm decides what is drawn and when the next frame is wanted; this only asks for it.
"use strict";
(() => {
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const notice = document.getElementById("notice");
  const noticeText = document.getElementById("notice-text");

  // Both clocks come from one sample a frame (see FrameClock). A test may put its own clock here
  // before the page runs: () => ({ now: ms, origin: ms since the epoch at now = 0 }).
  const clock = window.nightlightsClock ||
      (() => ({ now: performance.now(), origin: performance.timeOrigin }));

  // A hidden tab gets no frames: the time it stays hidden passes for the program as a suspended
  // PC's does for its monotonic clock, not at all; the time of day goes on.
  let hiddenMs = 0, hiddenSince = null;
  document.addEventListener("visibilitychange", () => {
    const now = clock().now;
    if (document.hidden) {
      hiddenSince = now;
    } else if (hiddenSince !== null) {
      hiddenMs += now - hiddenSince;
      hiddenSince = null;
      want(0);
    }
  });

  let mod = null, page = 0, report = null, image = null, frames = 0;
  let frameRequested = false, timer = null;
  const state = { frames: 0, draws: 0, ended: false, error: "" };
  window.nightlights = state;

  function readReport() {
    const r = mod.HEAP32, i = mod._nl_report(page) >> 2;
    return {
      x: r[i], y: r[i + 1], w: r[i + 2], h: r[i + 3], wake: r[i + 4], done: r[i + 5],
      exitCode: r[i + 6], width: r[i + 7], height: r[i + 8], pixels: r[i + 9] >>> 0,
      captureWidth: r[i + 10], captureHeight: r[i + 11], capturePixels: r[i + 12] >>> 0,
      puts: r[i + 13], putRects: r[i + 14] >>> 0,
    };
  }

  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    if (page) {
      mod._nl_resize(page, w, h);
      image = null;
      want(0);
    }
  }

  // The next frame, after at least `ms`; a frame asked for sooner wins.
  function want(ms) {
    if (!page || frameRequested) return;
    if (ms <= 8) {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      frameRequested = true;
      requestAnimationFrame(frame);
    } else if (timer === null) {
      timer = setTimeout(() => { timer = null; want(0); }, ms - 8);
    }
  }

  function frame() {
    frameRequested = false;
    if (!page) return;
    const t = clock();
    const tz = new Date(t.origin + t.now).getTimezoneOffset();
    mod._nl_frame(page, t.now, hiddenMs, t.origin, tz);
    report = readReport();
    state.frames = ++frames;
    if (report.puts > 0) {
      const bytes = report.width * report.height * 4;
      if (!image || image.data.buffer !== mod.HEAPU8.buffer || image.ptr !== report.pixels) {
        image = new ImageData(new Uint8ClampedArray(mod.HEAPU8.buffer, report.pixels, bytes),
                              report.width, report.height);
        image.ptr = report.pixels;
      }
      // Only the parts that changed, a few rectangles rather than the box around them all.
      const rects = mod.HEAP32, at = report.putRects >> 2;
      for (let k = at; k < at + 4 * report.puts; k += 4)
        context.putImageData(image, 0, 0, rects[k], rects[k + 1], rects[k + 2], rects[k + 3]);
      state.draws++;
    }
    if (report.done) {
      if (!state.ended) ended(report.exitCode);
      return;
    }
    if (report.wake >= 0) want(report.wake);
  }

  function ended(code) {
    state.ended = true;
    state.exitCode = code;
    noticeText.textContent = "The program has ended" + (code ? ` (exit code ${code}).` : ".");
    notice.hidden = false;
  }

  function open() {
    const query = location.search.replace(/^\?/, "");
    const qlen = mod.lengthBytesUTF8(query) + 1;
    const q = mod._malloc(qlen), err = mod._malloc(256);
    mod.stringToUTF8(query, q, qlen);
    const random = crypto.getRandomValues(new Uint32Array(1))[0];
    page = mod._nl_open(q, random, err, 256);
    const error = mod.UTF8ToString(err);
    mod._free(q);
    mod._free(err);
    if (!page) {
      state.error = error;
      noticeText.textContent = "nightlights: " + error;
      notice.hidden = false;
      document.getElementById("again").hidden = true;
      return;
    }
    state.ended = false;
    notice.hidden = true;
    image = null;
    frames = 0;
    fitCanvas();
    want(0);
  }

  function again() {
    if (page) mod._nl_close(page);
    page = 0;
    open();
    canvas.focus();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  function pad(n) { return String(n).padStart(2, "0"); }
  // nightlights-YYYYMMDD-HHMMSS.png of the local time, as the window names its screenshots.
  function screenshotName(d) {
    return `nightlights-${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-` +
        `${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}.png`;
  }

  // The screen at the mode's own resolution, as a canvas.
  function captureCanvas() {
    mod._nl_capture(page);
    const r = readReport();
    const shot = document.createElement("canvas");
    shot.width = r.captureWidth;
    shot.height = r.captureHeight;
    const pixels = new Uint8ClampedArray(mod.HEAPU8.buffer, r.capturePixels,
                                         r.captureWidth * r.captureHeight * 4);
    shot.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(pixels),
                                                     r.captureWidth, r.captureHeight), 0, 0);
    return shot;
  }

  function saveScreenshot() {
    const name = screenshotName(new Date());
    captureCanvas().toBlob((blob) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, "image/png");
  }

  function onKey(e) {
    if (!page) return;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
        (e.getModifierState("CapsLock") ? 8 : 0) | (e.getModifierState("NumLock") ? 16 : 0);
    const code = e.code || "", key = e.key || "";
    const c = mod.lengthBytesUTF8(code) + 1, k = mod.lengthBytesUTF8(key) + 1;
    const cp = mod._malloc(c + k);
    mod.stringToUTF8(code, cp, c);
    mod.stringToUTF8(key, cp + c, k);
    const kind = mod._nl_key(page, cp, cp + c, mods);
    mod._free(cp);
    if (kind === 0) return;
    e.preventDefault();
    if (kind === 2 && !e.repeat) toggleFullscreen();
    if (kind === 3 && !e.repeat) saveScreenshot();
    want(0);
  }

  Nightlights().then((m) => {
    mod = m;
    window.addEventListener("keydown", onKey);
    canvas.addEventListener("dblclick", toggleFullscreen);
    // A tap with a finger or a pen types what TapKey says; the mouse's clicks are its own.
    canvas.addEventListener("pointerup", (e) => {
      if (!page || e.pointerType === "mouse") return;
      const ratio = window.devicePixelRatio || 1;
      const box = canvas.getBoundingClientRect();
      mod._nl_tap(page, Math.round((e.clientX - box.left) * ratio),
                  Math.round((e.clientY - box.top) * ratio));
      want(0);
    });
    document.getElementById("again").addEventListener("click", again);
    new ResizeObserver(fitCanvas).observe(canvas);
    window.addEventListener("resize", fitCanvas);
    state.text = () => (page ? mod.UTF8ToString(mod._nl_text(page)) : "");
    state.report = () => (page ? readReport() : null);
    state.capture = () => captureCanvas().toDataURL("image/png");
    state.run = () => ({ tones: mod._nl_run_tones(page), seconds: mod._nl_run_seconds(page) });
    state.again = again;
    open();
    canvas.focus();
    state.ready = true;
  });
})();
