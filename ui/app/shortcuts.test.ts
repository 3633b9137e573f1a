import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  defaultShortcutBindings,
  formatShortcut,
  loadShortcutBindings,
  matchesShortcut,
  parseShortcut,
  recordShortcut,
  SHORTCUTS_STORAGE_KEY,
  shortcutActionFor,
  type ShortcutKeyEvent,
} from "./shortcuts";

function press(key: string, mods: Partial<Record<"ctrl" | "alt" | "shift" | "meta", boolean>> = {}): ShortcutKeyEvent {
  return { key, ctrlKey: !!mods.ctrl, altKey: !!mods.alt, shiftKey: !!mods.shift, metaKey: !!mods.meta };
}

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe("shortcut combinations", () => {
  it.each([
    ["Ctrl+Shift+f", { ctrl: true, alt: false, shift: true, meta: false, key: "f" }],
    ["control + ALT + x", { ctrl: true, alt: true, shift: false, meta: false, key: "x" }],
    ["Cmd+k", { ctrl: false, alt: false, shift: false, meta: true, key: "k" }],
    ["Ctrl++", { ctrl: true, alt: false, shift: false, meta: false, key: "+" }],
    ["+", { ctrl: false, alt: false, shift: false, meta: false, key: "+" }],
    ["Alt+Space", { ctrl: false, alt: true, shift: false, meta: false, key: "space" }],
    ["", { ctrl: false, alt: false, shift: false, meta: false, key: "" }],
  ])("parses %j", (text, parsed) => {
    expect(parseShortcut(text)).toEqual(parsed);
  });

  it("formats each part between blanks", () => {
    expect(formatShortcut("Ctrl+Shift+f")).toBe("Ctrl + Shift + f");
  });

  it.each([
    // [binding, press, matches]
    ["Ctrl+Shift+f", press("F", { ctrl: true, shift: true }), true],
    ["Ctrl+Shift+f", press("f", { ctrl: true }), false],
    ["Alt+t", press("t", { alt: true, shift: true }), false],
    ["Alt+t", press("T", { alt: true }), true],
    // "?" needs Shift on many layouts: a binding that names no Shift ignores it.
    ["Alt+?", press("?", { alt: true }), true],
    ["Alt+?", press("?", { alt: true, shift: true }), true],
    ["Alt+Shift+?", press("?", { alt: true, shift: true }), true],
    ["Alt+Shift+?", press("?", { alt: true }), false],
    ["Alt+?", press("?", {}), false],
    ["Alt+Space", press(" ", { alt: true }), true],
    ["Ctrl++", press("+", { ctrl: true }), true],
    ["Ctrl++", press("+", { ctrl: true, alt: true }), false],
    ["Escape", press("Escape"), true],
  ] as const)("%s against %j gives %s", (binding, event, expected) => {
    expect(matchesShortcut(event, binding)).toBe(expected);
  });

  it.each([
    [press("?", { alt: true, shift: true }), "Alt+Shift+?"],
    [press(" ", { alt: true }), "Alt+Space"],
    [press("K", { ctrl: true, shift: true }), "Ctrl+Shift+k"],
    [press("F5", { meta: true }), "Meta+F5"],
    [press("+", { ctrl: true }), "Ctrl++"],
  ] as const)("records %j as %s, which matches the same press again", (event, text) => {
    expect(recordShortcut(event)).toBe(text);
    expect(matchesShortcut(event, text)).toBe(true);
  });
});

describe("stored bindings and the action scan", () => {
  it.each([
    ["missing", null, {}],
    ["not JSON", "{oops", {}],
    ["an array", "[1,2]", {}],
    ["a partial object", JSON.stringify({ themeCycle: "Alt+y" }), { themeCycle: "Alt+y" }],
    ["values that are not texts", JSON.stringify({ themeCycle: 5, viewEditor: null, toggleMoodboard: "Alt+j" }), { toggleMoodboard: "Alt+j" }],
    ["an unknown id", JSON.stringify({ custom: "Alt+z" }), { custom: "Alt+z" }],
  ])("loads the defaults overlaid with %s", (_what, stored, changes) => {
    if (stored !== null) localStorage.setItem(SHORTCUTS_STORAGE_KEY, stored);
    const loaded = loadShortcutBindings();
    expect(loaded).toEqual({ ...defaultShortcutBindings(), ...changes });
    expect(Object.keys(loaded).slice(0, 9)).toEqual(Object.keys(defaultShortcutBindings()));
  });

  it("fires only the allowed actions in a typing target, and the first match in order", () => {
    const defaults = defaultShortcutBindings();
    expect(shortcutActionFor(press("t", { alt: true }), defaults, true)).toBeNull();
    expect(shortcutActionFor(press("t", { alt: true }), defaults, false)).toBe("themeCycle");
    expect(shortcutActionFor(press("f", { alt: true }), defaults, true)).toBe("toggleFullscreen");

    const duplicated = { ...defaults, themeCycle: "Alt+c" };
    expect(shortcutActionFor(press("c", { alt: true }), duplicated, false)).toBe("themeCycle");
    expect(shortcutActionFor(press("c", { alt: true }), duplicated, true)).toBe("insertComment");
    expect(shortcutActionFor(press("x", { alt: true }), defaults, false)).toBeNull();
  });
});
