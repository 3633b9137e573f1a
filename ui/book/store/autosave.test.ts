import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTOSAVE_DELAY_MS, AutosaveTimers, RETRY_MAX_DELAY_MS } from "./autosave";

let written: string[];
let dirty: Set<string>;
let timers: AutosaveTimers;

beforeEach(() => {
  vi.useFakeTimers();
  written = [];
  dirty = new Set();
  timers = new AutosaveTimers({
    write: (path) => written.push(path),
    isDirty: (path) => dirty.has(path),
    dirtyPaths: () => dirty,
    delayOf: () => AUTOSAVE_DELAY_MS,
  });
});

afterEach(() => {
  timers.clear();
  vi.useRealTimers();
});


describe("autosave timers", () => {
  it("writes once per pause: a new schedule replaces the one before", () => {
    timers.schedule("/a", 1000);
    vi.advanceTimersByTime(900);
    timers.schedule("/a", 1000);
    vi.advanceTimersByTime(999);
    expect(written).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(written).toEqual(["/a"]);
    expect(timers.has("/a")).toBe(false);
  });

  it("tries a failing write again later and later, up to a longest wait, and starts over once reset", () => {
    dirty.add("/a");
    const waits: number[] = [];
    for (let i = 0; i < 8; i++) {
      timers.retry("/a");
      let waited = 0;
      while (written.length === i) {
        vi.advanceTimersByTime(250);
        waited += 250;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1500, 3000, 6000, 12_000, 24_000, RETRY_MAX_DELAY_MS, RETRY_MAX_DELAY_MS, RETRY_MAX_DELAY_MS]);
    timers.resetRetries("/a");
    timers.retry("/a");
    vi.advanceTimersByTime(1500);
    expect(written).toHaveLength(9);
  });

  it("retries nothing clean, nor what already waits for its write", () => {
    timers.retry("/a");
    dirty.add("/b");
    timers.schedule("/b", 10_000);
    timers.retry("/b");
    vi.advanceTimersByTime(5000);
    expect(written).toEqual([]);
  });

  it("writes nothing while held, and schedules every pending edit when the last hold ends", () => {
    dirty.add("/a").add("/b");
    timers.schedule("/a", 100);
    const first = timers.hold();
    const second = timers.hold();
    vi.advanceTimersByTime(10_000);
    expect(written).toEqual([]);
    first();
    first(); // a second release of the same hold changes nothing
    vi.advanceTimersByTime(10_000);
    expect(written).toEqual([]);
    second();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS);
    expect(written.sort()).toEqual(["/a", "/b"]);
  });
});
