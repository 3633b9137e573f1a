// A small WebDriver client for WebKitWebDriver and a launcher for the real application.
// Every request carries a time-out: if the application cannot be driven, creating a session
// hangs rather than failing, and a test must fail instead of hanging the run.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const appBinary = process.env.VELMORA_E2E_BINARY;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body, timeoutMs = 20000) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const json = text ? JSON.parse(text) : {};
  if (!response.ok) {
    const error = json.value || {};
    throw new Error(`WebDriver ${method} ${path}: ${error.error || response.status}: ${error.message || text}`);
  }
  return json.value;
}

// A fresh per-user home for one start: the application's data and cache folders live in it.
export function makeHome(prefix = "velmora-e2e-") {
  const home = mkdtempSync(join(tmpdir(), prefix));
  for (const folder of [".local/share", ".cache", ".config"]) mkdirSync(join(home, folder), { recursive: true });
  return home;
}

// One start of the application, driven by a WebKitWebDriver of its own. The harness starts
// the process itself (with the inspector-server address WebKitWebDriver would give it) so it
// sees the exit status and standard error; the driver then attaches to it.
export class App {
  static async launch({ home = makeHome(), env = {}, binary = appBinary } = {}) {
    // A port found free may be taken by another process before the application binds it: the
    // start is then tried again on other ports.
    for (let attempt = 1; ; attempt++) {
      try {
        return await App.launchOnce(home, env, binary);
      } catch (error) {
        if (attempt >= 3 || !/Address already in use/.test(error.message)) throw error;
      }
    }
  }

  static async launchOnce(home, env, binary) {
    const inspectorPort = await freePort();
    let driverPort = await freePort();
    while (driverPort === inspectorPort) driverPort = await freePort();
    const appEnv = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_CONFIG_HOME: join(home, ".config"),
      GSETTINGS_BACKEND: "memory",
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      ...env,
    };
    const child = spawn(binary, [], { env: appEnv, stdio: ["ignore", "ignore", "pipe"] });
    const driver = spawn("WebKitWebDriver", [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      env: appEnv,
      stdio: ["ignore", "ignore", "pipe"],
    });
    const app = new App(child, driver, `http://127.0.0.1:${driverPort}`, home);
    try {
      await app.waitFor(() => request(app.base, "GET", "/status", undefined, 2000), "the driver", 10000);
      // The application's inspector server comes up with its web context; retry until then.
      const session = await app.waitFor(
        () => request(app.base, "POST", "/session", { capabilities: { alwaysMatch: {} } }, 15000),
        "a WebDriver session",
        30000,
      );
      app.sessionId = session.sessionId;
      await app.call("POST", "/timeouts", { script: 30000, pageLoad: 30000 });
      await app.waitFor(() => app.exec("return document.readyState === 'complete' && !!window.velmora"), "page loaded");
      return app;
    } catch (error) {
      app.kill();
      throw new Error(`${error.message}\n${app.stderr.slice(-2000)}\n${app.driverLog.slice(-2000)}`);
    }
  }

  constructor(child, driver, base, home) {
    this.child = child;
    this.driver = driver;
    this.base = base;
    this.home = home;
    this.sessionId = null;
    this.pid = child.pid;
    this.stderr = "";
    this.driverLog = "";
    child.stderr.on("data", (chunk) => (this.stderr += chunk));
    driver.stderr.on("data", (chunk) => (this.driverLog += chunk));
    // The exit status once the process has ended: { code, signal }.
    this.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  }

  call(method, path, body, timeoutMs) {
    return request(this.base, method, `/session/${this.sessionId}${path}`, body, timeoutMs);
  }

  // Runs a function body in the page; a returned promise is awaited.
  exec(body, ...args) {
    return this.call("POST", "/execute/sync", { script: body, args }, 40000);
  }

  // Calls a command through the page's real channel: {value} when it resolves, {error, type}
  // when it rejects (type tells a plain string from an Error object).
  invoke(name, args) {
    return this.exec(
      `return window.velmora.invoke(arguments[0], arguments[1]).then(
         (value) => (value instanceof ArrayBuffer || value instanceof Uint8Array)
           ? { bytes: Array.from(new Uint8Array(value)), kind: value.constructor.name }
           : { value: value === undefined ? "undefined" : value },
         (error) => ({ error: typeof error === "string" ? error : String(error), type: typeof error }))`,
      name,
      args,
    );
  }

  async waitFor(probe, what, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let last;
      try {
        last = await probe();
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${last}`);
      await sleep(100);
    }
  }

  // Closes the window as the author would and waits for the application to exit (it is
  // killed if it does not). The driver attached to the process, so ending the session alone
  // would leave it running.
  async quit(timeoutMs = 15000) {
    try {
      if (this.sessionId) await this.call("DELETE", "/window", undefined, timeoutMs);
      if (this.sessionId) await request(this.base, "DELETE", `/session/${this.sessionId}`, undefined, 5000);
    } catch {
      // the driver may already be gone; the process is stopped below either way
    }
    this.sessionId = null;
    return this.waitForExit(timeoutMs);
  }

  // The exit status, or null (and the process killed) when it did not end in time.
  async waitForExit(timeoutMs = 15000) {
    let timer;
    const status = await Promise.race([
      this.exited,
      new Promise((resolve) => (timer = setTimeout(() => resolve(null), timeoutMs))),
    ]);
    clearTimeout(timer);
    this.kill();
    return status;
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill("SIGKILL");
    if (this.driver.exitCode === null && this.driver.signalCode === null) this.driver.kill("SIGKILL");
  }
}

// The X11 window of a process: its id, title and size, read from the X server itself.
// A window closing while the tree is walked, or before it is asked about, fails the X request
// with BadWindow: the walk is made again, and a window gone meanwhile is passed by.
export function x11WindowOf(pid, title) {
  const tree = withoutBadWindow(() => execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", timeout: 10000, stdio: ["ignore", "pipe", "pipe"] }));
  for (const line of tree.split("\n")) {
    const match = line.match(/^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]/);
    if (!match || match[2] !== title) continue;
    let props;
    let info;
    try {
      props = execFileSync("xprop", ["-id", match[1], "_NET_WM_PID"], { encoding: "utf8", timeout: 10000, stdio: ["ignore", "pipe", "pipe"] });
      // GTK's hidden client-leader window carries the same name and process: only a shown one counts.
      info = execFileSync("xwininfo", ["-id", match[1]], { encoding: "utf8", timeout: 10000, stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      if (String(error.stderr ?? "").includes("BadWindow")) continue;
      throw error;
    }
    if (props.includes(`= ${pid}`) && /Map State: IsViewable/.test(info)) {
      return { id: match[1], title: match[2], width: Number(match[3]), height: Number(match[4]) };
    }
  }
  return null;
}

function withoutBadWindow(read, attempts = 5) {
  for (let attempt = 1; ; attempt++) {
    try {
      return read();
    } catch (error) {
      if (attempt >= attempts || !String(error.stderr ?? "").includes("BadWindow")) throw error;
    }
  }
}

export function xprop(id, property) {
  return execFileSync("xprop", ["-id", id, property], { encoding: "utf8", timeout: 10000 });
}

// A temporary folder for one test's files.
export function tempFolder(prefix = "velmora-e2e-files-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Makes a recorder the desktop's default application, in a home, for web links, mail and
// phone links, text files and folders; it writes each request to <home>/opened.txt.
export function installRecorderAsDefaultApp(home, recorderPath) {
  const applications = join(home, ".local/share/applications");
  mkdirSync(applications, { recursive: true });
  const types = [
    "x-scheme-handler/http",
    "x-scheme-handler/https",
    "x-scheme-handler/mailto",
    "x-scheme-handler/tel",
    "text/plain",
    "inode/directory",
  ];
  writeFileSync(
    join(applications, "velmora-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorderPath} %u\nMimeType=${types.join(";")};\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home, ".config/mimeapps.list"),
    `[Default Applications]\n${types.map((t) => `${t}=velmora-recorder.desktop`).join("\n")}\n`,
  );
  return join(home, "opened.txt");
}

// A WebDriver reference to the page element matching a CSS selector. The page draws after it
// loads, and later still on a loaded machine, so the element is waited for.
export async function findElement(app, selector, timeoutMs = 15000) {
  return app.waitFor(
    async () => Object.values(await app.call("POST", "/element", { using: "css selector", value: selector }))[0],
    `the element ${selector}`,
    timeoutMs,
  );
}
