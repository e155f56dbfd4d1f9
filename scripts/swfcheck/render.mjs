#!/usr/bin/env -S node --experimental-websocket
// Renders SWF movies with the Ruffle player in headless Chromium and saves a
// screenshot of each stage; one browser serves them all.
// Usage: render.mjs WIDTH HEIGHT MOVIE.swf:OUT.png[:webgl|:canvas] ...
// The movies are served from 127.0.0.1 by a server of this script; Chromium
// runs with a fresh profile and no network of its own. SWFCHECK_WAIT_MS is
// how long the player runs before the shot (default 1500). SWFCHECK_MODULES
// names the node_modules holding @ruffle-rs/ruffle; CHROMIUM the browser.
// Ruffle's canvas renderer has blend modes but multiplies the alpha of
// bitmaps twice; its WebGL renderer (software here) draws bitmaps right but
// has no blend modes: each movie names the one that suits it.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";

const [width, height, ...jobArgs] = process.argv.slice(2);
if (!width || !height || jobArgs.length === 0) {
  console.error("usage: render.mjs WIDTH HEIGHT MOVIE.swf:OUT.png[:webgl|:canvas] ...");
  process.exit(2);
}
const jobs = jobArgs.map((a) => {
  const [movie, out, renderer] = a.split(":");
  return { movie, out, renderer: renderer || "canvas" };
});
const wait = Number(process.env.SWFCHECK_WAIT_MS || 1500);
const modules = process.env.SWFCHECK_MODULES || path.join(path.dirname(new URL(import.meta.url).pathname), "node_modules");
const ruffleDir = path.join(modules, "@ruffle-rs", "ruffle");
const browser = process.env.CHROMIUM || "chromium";

const page = `<!doctype html><html><head><style>html,body{margin:0;padding:0;background:#fff;overflow:hidden}
ruffle-player,ruffle-embed{display:block}</style></head><body>
<script>window.RufflePlayer={config:{autoplay:"on",unmuteOverlay:"hidden",splashScreen:false,
preferredRenderer:new URLSearchParams(location.search).get("renderer"),letterbox:"off",contextMenu:"off",warnOnUnsupportedContent:false,
openUrlMode:"deny",allowNetworking:"none",quality:"high",logLevel:"error"}};</script>
<script src="/ruffle/ruffle.js"></script>
<div id="stage"></div>
<script>
window.__state = "loading";
window.addEventListener("load", () => {
  const player = window.RufflePlayer.newest().createPlayer();
  player.style.width = "${Number(width)}px";
  player.style.height = "${Number(height)}px";
  document.getElementById("stage").appendChild(player);
  player.addEventListener("loadedmetadata", () => {
    setTimeout(() => { window.__state = "ready"; }, ${wait});
  });
  player.addEventListener("loadeddata", () => {});
  player.load({url: "/movie/" + new URLSearchParams(location.search).get("movie") + ".swf", backgroundColor: "#FFFFFF"}).catch((e) => { window.__state = "error: " + e; });
});
</script></body></html>`;

const types = { ".js": "text/javascript", ".wasm": "application/wasm", ".html": "text/html" };
const server = http.createServer((req, res) => {
  const url = decodeURIComponent(req.url.split("?")[0]);
  let file = null;
  if (url === "/" || url === "/index.html" || url === "/page") {
    res.writeHead(200, { "content-type": "text/html" });
    res.end(page);
    return;
  }
  const m = /^\/movie\/(\d+)\.swf$/.exec(url);
  if (m && jobs[Number(m[1])]) file = jobs[Number(m[1])].movie;
  else if (url.startsWith("/ruffle/")) {
    const name = path.basename(url);
    file = path.join(ruffleDir, name);
  }
  if (!file || !fs.existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "content-type": types[path.extname(file)] || "application/x-shockwave-flash" });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const port = server.address().port;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "swfcheck-chromium-"));
const chrome = spawn(browser, [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--disable-extensions", "--mute-audio", "--hide-scrollbars", "--force-device-scale-factor=1",
  `--user-data-dir=${profile}`, "--remote-debugging-port=0",
  `--window-size=${width},${height}`, "about:blank",
], { stdio: ["ignore", "ignore", "pipe"] });
let chromeErr = "";
chrome.stderr.on("data", (d) => { chromeErr += d; });

let exited = false;
chrome.on("exit", () => { exited = true; });
async function cleanup(code) {
  try { chrome.kill("SIGKILL"); } catch {}
  for (let i = 0; i < 50 && !exited; i++) await new Promise((r) => setTimeout(r, 100));
  server.close();
  try {
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch {}
  process.exit(code);
}
const deadline = setTimeout(() => { console.error("render: timed out"); cleanup(1); }, 60000 + 30000 * jobs.length);

async function devtoolsPort() {
  const file = path.join(profile, "DevToolsActivePort");
  for (let i = 0; i < 200; i++) {
    if (fs.existsSync(file)) {
      const text = fs.readFileSync(file, "utf8").split("\n");
      if (text[0]) return text[0];
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("Chromium did not start: " + chromeErr.slice(-2000));
}

try {
  const devPort = await devtoolsPort();
  const targets = await (await fetch(`http://127.0.0.1:${devPort}/json/list`)).json();
  const target = targets.find((t) => t.type === "page");
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((r, j) => { ws.onopen = r; ws.onerror = j; });
  let next = 1;
  const pending = new Map();
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id && pending.has(msg.id)) {
      pending.get(msg.id)(msg);
      pending.delete(msg.id);
    }
  };
  const send = (method, params = {}) => new Promise((r) => {
    const id = next++;
    pending.set(id, r);
    ws.send(JSON.stringify({ id, method, params }));
  });
  await send("Emulation.setDeviceMetricsOverride", { width: Number(width), height: Number(height), deviceScaleFactor: 1, mobile: false });
  for (const [index, job] of jobs.entries()) {
    await send("Page.navigate", { url: `http://127.0.0.1:${port}/page?movie=${index}&renderer=${job.renderer}` });
    let state = "loading";
    for (let i = 0; i < 600 && state === "loading"; i++) {
      await new Promise((r) => setTimeout(r, 100));
      const res = await send("Runtime.evaluate", { expression: "window.__state", returnByValue: true });
      state = res.result?.result?.value ?? "loading";
    }
    if (state !== "ready") throw new Error(`the player did not show ${job.movie} (${state})`);
    const shot = await send("Page.captureScreenshot", { format: "png", clip: { x: 0, y: 0, width: Number(width), height: Number(height), scale: 1 } });
    if (!shot.result?.data) throw new Error("no screenshot");
    fs.writeFileSync(job.out, Buffer.from(shot.result.data, "base64"));
  }
  clearTimeout(deadline);
  await cleanup(0);
} catch (e) {
  console.error(`render: ${e.message}`);
  clearTimeout(deadline);
  await cleanup(1);
}
