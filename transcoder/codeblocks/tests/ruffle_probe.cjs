// Plays test movies in Ruffle inside headless Chromium and reports what the
// page shows and which addresses the movie tried to open.
//
// usage: node ruffle_probe.cjs RUFFLE_DIR JOBS.json
// JOBS.json: [{"movie": PATH, "width": W, "height": H,
//              "clicks": [[x, y]...], "points": [[x, y]...],
//              "files": [[NAME, PATH]...],   (files served beside the movie)
//              "opens": BOOL,    (the clicks are meant to open an address)
//              "replaced": [[r, g, b]...]}...]   (pixels at the points meant to be
//                                                  drawn over: not waited out)
// Prints one JSON array: per job {"pixels": [[r, g, b]...], "opened": [...],
// "errors": [...]}.
"use strict";
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { chromium } = require("playwright-core");

const [ruffleDir, jobsPath] = process.argv.slice(2);
const jobs = JSON.parse(fs.readFileSync(jobsPath, "utf8"));
let current = 0;

const page = `<!doctype html><html><body style="margin:0;background:#fff">
<script>
window.RufflePlayer = { config: { preferredRenderer: "wgpu-webgl", autoplay: "on",
  unmuteOverlay: "hidden", splashScreen: false, contextMenu: "off", letterbox: "off",
  openUrlMode: "allow", allowNetworking: "all", allowScriptAccess: false } };
// One player a movie; the module is loaded once for all of them.
window.play = (movie, width, height) => new Promise((resolve) => {
  if (window.player) window.player.remove();
  const player = window.RufflePlayer.newest().createPlayer();
  player.style.cssText = "display:block;width:" + width + "px;height:" + height + "px";
  document.body.appendChild(player);
  window.player = player;
  player.ruffle().load(movie).then(() => resolve(""), (e) => resolve(String(e)));
});
</script><script src="/ruffle/ruffle.js"></script></body></html>`;

async function readPixels(tab, points) {
  if (!points.length) return [];
  // Ruffle may put up a notice about software rendering over the movie.
  await tab.evaluate(() => {
    const root = window.player && window.player.shadowRoot;
    const notice = root && root.getElementById("hardware-acceleration-modal");
    if (notice) notice.classList.add("hidden");
  });
  const png = (await tab.screenshot()).toString("base64");
  return tab.evaluate(async ({ png, points }) => {
    const image = new Image();
    image.src = "data:image/png;base64," + png;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context2d = canvas.getContext("2d");
    context2d.drawImage(image, 0, 0);
    return points.map(([x, y]) => Array.from(context2d.getImageData(x, y, 1, 1).data.slice(0, 3)));
  }, { png, points });
}

const types = { ".js": "text/javascript", ".wasm": "application/wasm", ".swf": "application/x-shockwave-flash" };
const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://localhost");
  let file = null;
  if (url.pathname === "/page.html") {
    res.writeHead(200, { "content-type": "text/html" });
    return res.end(page);
  } else if (url.pathname.startsWith("/ruffle/")) {
    file = path.join(ruffleDir, path.basename(url.pathname));
  } else {
    // Players resolve a movie's relative addresses against the page, others
    // against the movie: files are found by name under either.
    const name = path.basename(url.pathname);
    const index = Number(path.basename(name, ".swf"));
    if (/^[0-9]+[.]swf$/.test(name)) {
      file = jobs[index] && jobs[index].movie;
    } else {
      // Files beside the movies: the running job's first.
      for (const job of [jobs[current]].concat(jobs)) {
        const entry = job && (job.files || []).find(([n]) => n === name);
        if (entry) {
          file = entry[1];
          break;
        }
      }
    }
  }
  if (!file || !fs.existsSync(file)) {
    res.writeHead(404);
    return res.end();
  }
  res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
  fs.createReadStream(file).pipe(res);
});

(async () => {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu-sandbox", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--enable-unsafe-swiftshader", "--use-angle=swiftshader", "--ignore-gpu-blocklist"],
  });
  const context = await browser.newContext({ viewport: { width: 200, height: 100 } });
  let result = null;
  // Navigation away from the test server is recorded and refused.
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(`http://127.0.0.1:${port}/`)) return route.continue();
    if (result && !result.opened.includes(url)) result.opened.push(url);
    return route.abort();
  });
  const tab = await context.newPage();
  // A link opens a window; close it so the player's tab stays in front and
  // keeps drawing.
  context.on("page", (other) => { if (other !== tab) other.close().catch(() => {}); });
  tab.on("pageerror", (e) => result && result.errors.push(e.message));
  tab.on("console", (m) => {
    if (result && /panicked|Error #/.test(m.text())) result.errors.push(m.text());
  });
  await tab.goto(`http://127.0.0.1:${port}/page.html`);
  await tab.waitForFunction(() => window.RufflePlayer && window.RufflePlayer.newest, null,
                            { timeout: 60000 });
  const results = [];
  for (const [index, job] of jobs.entries()) {
    result = { pixels: [], opened: [], errors: [] };
    current = index;
    await tab.bringToFront();
    await tab.setViewportSize({ width: job.width, height: job.height });
    const error = await tab.evaluate(([movie, w, h]) => window.play(movie, w, h),
                                     [`/movie/${index}.swf`, job.width, job.height]);
    if (error) result.errors.push(error);
    await tab.waitForTimeout(1000);
    // A busy machine may take seconds to run the first frame; a press before
    // that finds nothing to press. Something drawn at the points means the
    // frame ran.
    for (let waited = 0; (job.points || []).length && waited < 30000; waited += 500) {
      const pixels = await readPixels(tab, job.points);
      if (!pixels.every((p) => p.every((v) => v === 255))) break;
      await tab.waitForTimeout(500);
    }
    // Link areas draw nothing: press again until the player opens something.
    const deadline = Date.now() + 30000;
    do {
      if ((job.clicks || []).length) {
        // The player takes its first press as focus; give it one on an empty corner.
        await tab.mouse.click(job.width - 1, job.height - 1);
        await tab.waitForTimeout(300);
      }
      for (const [x, y] of job.clicks || []) {
        await tab.mouse.click(x, y);
        await tab.waitForTimeout(500);
      }
      if (job.opens) await tab.waitForTimeout(1000);
    } while (job.opens && !result.opened.length && Date.now() < deadline);
    // A new player takes a while to draw its first frame: read until two
    // readings agree and something other than the white page shows.
    // A picture meant to be drawn over (a poster its asset replaces) is not
    // taken as settled while time remains.
    const replaced = job.replaced ? JSON.stringify(job.replaced) : null;
    let previous = null;
    for (let tries = 0; tries < 40; ++tries) {
      const pixels = await readPixels(tab, job.points || []);
      const blank = pixels.every((p) => p.every((v) => v === 255));
      const seen = JSON.stringify(pixels);
      const settled = previous && JSON.stringify(previous) === seen && !blank;
      if (settled && (seen !== replaced || tries >= 30)) break;
      previous = pixels;
      await tab.waitForTimeout(500);
    }
    result.pixels = previous;
    if (process.env.RUFFLE_PROBE_SHOTS) {
      await tab.screenshot({ path: path.join(process.env.RUFFLE_PROBE_SHOTS, `${index}.png`) });
    }
    results.push(result);
  }
  result = null;
  await browser.close();
  server.close();
  process.stdout.write(JSON.stringify(results));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
