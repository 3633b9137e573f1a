import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissToast, showToast, subscribeToasts, type Toast } from "./toasts";

let lists: (readonly Toast[])[];
let stop: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  lists = [];
  stop = subscribeToasts((toasts) => lists.push(toasts));
});
afterEach(() => {
  vi.runOnlyPendingTimers();
  stop();
  vi.useRealTimers();
});

const shown = () => lists.at(-1)!.map((toast) => toast.text);

describe("toasts", () => {
  it("a new listener hears the current list at once", () => {
    showToast("Déjà là");
    const heard: (readonly Toast[])[] = [];
    const unsubscribe = subscribeToasts((toasts) => heard.push(toasts));
    expect(heard).toEqual([[expect.objectContaining({ text: "Déjà là", kind: "info" })]]);
    unsubscribe();
    showToast("Après");
    expect(heard).toHaveLength(1);
  });

  it("numbers toasts one after another and removes each when its own duration runs out", () => {
    const first = showToast("long", "error", 8000);
    const second = showToast("court", "success", 3000);
    const third = showToast("défaut");
    expect([second - first, third - second]).toEqual([1, 1]);
    expect(lists.at(-1)).toEqual([
      { id: first, text: "long", kind: "error" },
      { id: second, text: "court", kind: "success" },
      { id: third, text: "défaut", kind: "info" },
    ]);

    vi.advanceTimersByTime(3000);
    expect(shown()).toEqual(["long", "défaut"]);
    vi.advanceTimersByTime(2000);
    expect(shown()).toEqual(["long"]);
    vi.advanceTimersByTime(3000);
    expect(shown()).toEqual([]);
  });

  it("dismissing removes only that toast, and its later timer finds nothing", () => {
    const a = showToast("a");
    showToast("b");
    dismissToast(a);
    expect(shown()).toEqual(["b"]);
    const heardBefore = lists.length;
    vi.advanceTimersByTime(5000);
    expect(shown()).toEqual([]);
    expect(lists.length).toBe(heardBefore + 1);
  });

  it("hands listeners a new list each time instead of changing the old one", () => {
    showToast("x");
    const before = lists.at(-1)!;
    showToast("y");
    expect(before.map((toast) => toast.text)).toEqual(["x"]);
  });
});
