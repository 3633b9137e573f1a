// Runs every e2e/tests/*.test.mjs in turn and prints one line per test and a summary line
// in the form the project's test script counts (" Tests  N passed | M failed").
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { App } from "./webdriver.mjs";

const tests = [];
let shared = null;

export function test(name, body, { timeoutMs = 90000 } = {}) {
  tests.push({ name, body, timeoutMs });
}

// One application start shared by the tests that only look at it; tests that close or
// restart the application launch their own.
export async function sharedApp() {
  if (!shared) shared = App.launch();
  return shared;
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

function withTimeout(promise, ms, name) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`test "${name}" did not finish within ${ms / 1000} s`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

async function main() {
  const here = join(dirname(fileURLToPath(import.meta.url)), "..", "tests");
  // Test files are picked by any of the words given; none given runs them all.
  const only = process.argv.slice(2);
  for (const file of readdirSync(here).filter((f) => f.endsWith(".test.mjs")).sort()) {
    if (only.length > 0 && !only.some((word) => file.includes(word))) continue;
    await import(pathToFileURL(join(here, file)).href);
  }
  let passed = 0;
  let failed = 0;
  for (const { name, body, timeoutMs } of tests) {
    try {
      await withTimeout(body(), timeoutMs, name);
      passed++;
      console.log(` ✓ ${name}`);
    } catch (error) {
      failed++;
      console.log(` ✗ ${name}\n   ${String(error && error.stack ? error.stack : error).replace(/\n/g, "\n   ")}`);
    }
  }
  if (shared) {
    try {
      await (await shared).quit();
    } catch {
      // the shared start failed; its tests already said so
    }
  }
  console.log(`\n Tests  ${passed} passed | ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  console.log(`\n Tests  0 passed | 1 failed`);
  process.exit(1);
});
