import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, sharedApp, assert, assertEqual } from "../harness/runner.mjs";
import { tempFolder } from "../harness/webdriver.mjs";

// A 1 x 1 PNG.
const tinyPng = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

test("the packed front end: any path outside the table answers index.html, files carry their types", async () => {
  const app = await sharedApp();
  const report = await app.exec(`
    const get = async (path) => {
      const response = await fetch(path);
      return { status: response.status, type: response.headers.get("content-type"), text: await response.text() };
    };
    const script = document.querySelector("script[type=module]").getAttribute("src");
    return Promise.all(["/index.html", "/no/such/page", "/index", "/assets/absent.js", "/", script, "/logo.svg"].map(get));`);
  const [index, deep, noExtension, absentAsset, root, script, logo] = report;
  assertEqual([index.status, index.type], [200, "text/html; charset=utf-8"], "index.html");
  assert(index.text.includes('<div id="root"></div>'), "index.html is the page");
  for (const [name, answer] of Object.entries({ deep, noExtension, absentAsset, root })) {
    assertEqual([answer.status, answer.type, answer.text], [200, index.type, index.text], `${name} answers index.html`);
  }
  assertEqual(script.type, "text/javascript; charset=utf-8", "module script type");
  assert(script.text.length > 1000 && !script.text.startsWith("<"), "the script is the bundle");
  assertEqual(logo.type, "image/svg+xml", "logo type");
  // The application's scheme counts as secure: the page keeps what browsers reserve for secure origins.
  assertEqual(
    await app.exec("return [window.isSecureContext, typeof crypto.randomUUID, location.origin]"),
    [true, "function", "velmora://app"],
    "secure context",
  );
  assert(logo.text.includes("<svg"), "the logo is an SVG");
});

test("the local-file scheme serves any path to the application's origin only", async () => {
  const app = await sharedApp();
  const dir = join(tempFolder(), "Mon livre #1", "images");
  const { mkdirSync } = await import("node:fs");
  mkdirSync(dir, { recursive: true });
  const imagePath = join(dir, "été 100%.png");
  writeFileSync(imagePath, tinyPng);
  const report = await app.exec(
    `const url = "velmora-file://localhost" + arguments[0].split("/").map(encodeURIComponent).join("/");
     const response = await fetch(url);
     const bytes = Array.from(new Uint8Array(await response.arrayBuffer()));
     const image = new Image();
     const loaded = await new Promise((resolve) => { image.onload = () => resolve(image.naturalWidth); image.onerror = () => resolve(-1); image.src = url; });
     const missing = await fetch(url + "-absent").then((r) => r.status, () => "refused");
     // A page of another origin (here a data: frame, origin "null") must not read the file:
     // the page's policy lets no frame load, and were one to load, the scheme allows the
     // application's origin only, never "*".
     const foreign = await new Promise((resolve) => {
       window.addEventListener("message", (event) => resolve(event.data), { once: true });
       document.addEventListener("securitypolicyviolation", (event) => event.effectiveDirective === "frame-src" && resolve("no frame"));
       const frame = document.createElement("iframe");
       frame.src = "data:text/html," + encodeURIComponent("<script>fetch(" + JSON.stringify(url) +
         ").then((r) => r.arrayBuffer()).then((b) => parent.postMessage('read ' + b.byteLength, '*'), () => parent.postMessage('refused', '*'))</" + "script>");
       document.body.appendChild(frame);
     });
     return { status: response.status, type: response.headers.get("content-type"), bytes, loaded, missing, foreign };`,
    imagePath,
  );
  assertEqual([report.status, report.type], [200, "image/png"], "served file");
  assert(["refused", "no frame"].includes(report.foreign), `a page of another origin cannot read the file: ${report.foreign}`);
  assertEqual(report.bytes, Array.from(tinyPng), "bytes");
  assertEqual(report.loaded, 1, "an <img> shows it");
  assert(report.missing !== 200, "a missing file is not served");
});
