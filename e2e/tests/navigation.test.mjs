import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, installRecorderAsDefaultApp, makeHome, tempFolder } from "../harness/webdriver.mjs";

const recorder = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "record-url.sh");

function opened(file) {
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
}

// The application with a recorder standing in for the desktop's default applications.
async function launchWithRecorder() {
  const home = makeHome();
  const record = installRecorderAsDefaultApp(home, recorder);
  const app = await App.launch({ home });
  // A marker that only survives while the page is never replaced or reloaded.
  await app.exec(`window.__marker = "still here";
    document.body.insertAdjacentHTML("beforeend", \`
      <a id="blank" href="https://example.org/blank" target="_blank">blank</a>
      <a id="plain" href="https://example.org/plain">plain</a>
      <a id="file" href="file:///etc/hostname" target="_blank">file</a>\`);`);
  return { app, record };
}

async function stillTheApplication(app) {
  assertEqual(
    await app.exec("return [location.href, window.__marker]"),
    ["velmora://app/index.html", "still here"],
    "the page was neither replaced nor reloaded",
  );
}

test("links to the outside world open in the desktop's default application, never in the window", async () => {
  const { app, record } = await launchWithRecorder();
  try {
    // Clicked by the author: a new-window link and a plain link both go to the browser.
    await app.call("POST", `/element/${await findElement(app, "#blank")}/click`, {});
    await app.waitFor(() => opened(record).includes("https://example.org/blank"), "the _blank link to reach the browser");
    await app.call("POST", `/element/${await findElement(app, "#plain")}/click`, {});
    await app.waitFor(() => opened(record).includes("https://example.org/plain"), "the plain link to reach the browser");
    await stillTheApplication(app);

    // The opener's page script: which clicks it hands over, and which it leaves alone.
    const cases = [
      { href: "https://example.org/ctrl", init: { ctrlKey: true }, handed: true },
      { href: "https://example.org/shift", init: { shiftKey: true }, handed: true },
      { href: "mailto:auteur@example.org", target: "_blank", init: {}, handed: true },
      { href: "tel:+33123456789", target: "_blank", init: {}, handed: true },
      { href: "https://example.org/meta", target: "_blank", init: { metaKey: true }, handed: false },
      { href: "https://example.org/alt", target: "_blank", init: { altKey: true }, handed: false },
      { href: "https://example.org/middle", target: "_blank", init: { button: 1 }, handed: false },
      { href: "https://example.org/handled", target: "_blank", init: {}, handled: true, handed: false },
      { href: "file:///etc/hostname", target: "_blank", init: {}, handed: false },
    ];
    await app.exec(
      `for (const c of arguments[0]) {
         const link = document.createElement("a");
         link.href = c.href;
         if (c.target) link.target = c.target;
         const inner = link.appendChild(document.createElement("span"));
         inner.textContent = c.href;
         document.body.appendChild(link);
         if (c.handled) link.addEventListener("click", (e) => e.preventDefault());
         inner.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, ...c.init }));
       }`,
      cases,
    );
    // The last handed-over link arriving means every earlier one was decided.
    await app.invoke("plugin:opener|open_url", { url: "https://example.org/last" });
    await app.waitFor(() => opened(record).includes("https://example.org/last"), "the opener's last call");
    const seen = opened(record);
    for (const c of cases) assertEqual(seen.includes(c.href), c.handed, `${c.href} handed to the desktop`);
    await stillTheApplication(app);
  } finally {
    await app.quit();
  }
});

test("the page never navigates away and no window opens inside the application", async () => {
  const { app, record } = await launchWithRecorder();
  try {
    const handles = await app.call("GET", "/window/handles");
    await app.exec(`window.open("https://example.org/popup"); window.open("velmora://app/index.html");`);
    // What a dropped file or a script does: try to replace the page.
    await app.exec(`location.href = "file:///etc/hostname";`);
    await app.exec(`location.href = "https://example.org/scripted";`);
    await app.call("POST", `/element/${await findElement(app, "#file")}/click`, {});
    await app.invoke("plugin:opener|open_url", { url: "https://example.org/last" });
    await app.waitFor(() => opened(record).includes("https://example.org/last"), "the opener's last call");
    await stillTheApplication(app);
    assertEqual((await app.call("GET", "/window/handles")).length, handles.length, "window count");
    const seen = opened(record);
    for (const url of ["https://example.org/popup", "https://example.org/scripted", "file:///etc/hostname"]) {
      assert(!seen.includes(url), `${url} was not opened without the author clicking it`);
    }
  } finally {
    await app.quit();
  }
});

test("the opener opens local files and reveals items with the desktop's applications", async () => {
  const { app, record } = await launchWithRecorder();
  try {
    const dir = tempFolder();
    const file = join(dir, "livre compilé.txt");
    writeFileSync(file, "epub stand-in");
    assertEqual(await app.invoke("plugin:opener|open_path", { path: file }), { value: null }, "open_path");
    await app.waitFor(() => opened(record).some((line) => decodeURIComponent(line).endsWith(file)), "the file to be opened");
    // Without a file manager on the session bus, revealing opens the item's folder.
    assertEqual(await app.invoke("plugin:opener|reveal_item_in_dir", { path: file }), { value: null }, "reveal");
    await app.waitFor(
      () => opened(record).some((line) => decodeURIComponent(line).replace(/\/$/, "").endsWith(dir)),
      "the folder to be opened",
    );
    const relative = await app.invoke("plugin:opener|open_path", { path: "relative/path.txt" });
    assertEqual(relative.type, "string", "a relative path is refused");
  } finally {
    await app.quit();
  }
});
