import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { loadShortcutBindings, SHORTCUTS_STORAGE_KEY, SHORTCUT_EVENT, useGlobalShortcuts } from "./shortcuts";

function bindButton(id: string): HTMLButtonElement {
  return document.querySelector(`.shortcut-bind-btn[data-action="${id}"]`) as HTMLButtonElement;
}

function HookHost() {
  useGlobalShortcuts(true);
  return null;
}

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe("shortcut dialog", () => {
  it("records a combination, ignores a lone modifier, and stores only on Enregistrer", () => {
    const onClose = vi.fn();
    const onSaved = vi.fn();
    render(<ShortcutsDialog open onClose={onClose} onSaved={onSaved} />);
    fireEvent.click(bindButton("themeCycle"));
    expect(bindButton("themeCycle").textContent).toBe("Appuyez sur une touche…");
    expect(bindButton("themeCycle").classList.contains("recording")).toBe(true);

    fireEvent.keyDown(window, { key: "Shift", shiftKey: true });
    expect(bindButton("themeCycle").classList.contains("recording")).toBe(true);
    fireEvent.keyDown(window, { key: "Y", altKey: true, shiftKey: true });
    expect(bindButton("themeCycle").textContent).toBe("Alt + Shift + y");
    expect(localStorage.getItem(SHORTCUTS_STORAGE_KEY)).toBeNull();

    fireEvent.click(screen.getByText("Enregistrer"));
    expect(loadShortcutBindings().themeCycle).toBe("Alt+Shift+y");
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("lets Escape stop a recording first, then close without storing", () => {
    const onClose = vi.fn();
    render(<ShortcutsDialog open onClose={onClose} />);
    fireEvent.click(bindButton("viewEditor"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect(bindButton("viewEditor").textContent).toBe("Alt + e");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("is drawn above the whole page, outside the element that opens it, and keeps its Escape to itself", () => {
    const { container } = render(
      <aside className="hidden-sidebar" style={{ display: "none" }}>
        <ShortcutsDialog open onClose={() => undefined} />
      </aside>,
    );
    const dialog = document.querySelector(".shortcuts-dialog-backdrop")!;
    expect(container.contains(dialog)).toBe(false);
    expect(dialog.parentElement).toBe(document.body);
    // What full-screen writing listens to on the window: it must not hear this Escape.
    const later = vi.fn();
    window.addEventListener("keydown", later);
    fireEvent.keyDown(window, { key: "Escape" });
    window.removeEventListener("keydown", later);
    expect(later).not.toHaveBeenCalled();
  });

  it("resets the working copy to the defaults", () => {
    localStorage.setItem(SHORTCUTS_STORAGE_KEY, JSON.stringify({ viewEditor: "Alt+j" }));
    render(<ShortcutsDialog open onClose={() => undefined} />);
    expect(bindButton("viewEditor").textContent).toBe("Alt + j");
    fireEvent.click(screen.getByText("Réinitialiser"));
    expect(bindButton("viewEditor").textContent).toBe("Alt + e");
    expect(JSON.parse(localStorage.getItem(SHORTCUTS_STORAGE_KEY)!)).toEqual({ viewEditor: "Alt+j" });
  });

  it("keeps a recorded press away from the key hook, while other presses still reach it", () => {
    const fired: unknown[] = [];
    const listen = (event: Event) => fired.push((event as CustomEvent).detail.id);
    window.addEventListener(SHORTCUT_EVENT, listen);
    render(
      <>
        <HookHost />
        <ShortcutsDialog open onClose={() => undefined} />
      </>,
    );
    fireEvent.click(bindButton("viewCharacters"));
    act(() => void fireEvent.keyDown(window, { key: "t", altKey: true }));
    expect(fired).toEqual([]);
    act(() => void fireEvent.keyDown(window, { key: "t", altKey: true }));
    act(() => void fireEvent.keyDown(window, { key: "t", altKey: true, repeat: true }));
    expect(fired).toEqual(["themeCycle"]);
    window.removeEventListener(SHORTCUT_EVENT, listen);
  });
});
