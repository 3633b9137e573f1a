import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ThemePicker } from "./ThemePicker";
import { applyTheme, cycleTheme, loadTheme, nextThemeId, saveTheme, THEMES } from "./themes";

const theme = () => document.documentElement.getAttribute("data-theme");

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
afterEach(cleanup);

describe("themes", () => {
  it.each([
    [null, "dark"],
    ["blue", "dark"],
    ["Light", "dark"],
    ['"light"', "dark"],
    ["doom-nord", "doom-nord"],
    ["rose", "rose"],
  ])("stored %j loads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("velmora-gui-theme", stored);
    expect(loadTheme()).toBe(expected);
  });

  it.each([
    ["dark", "light"],
    ["light", "doom-nord"],
    ["doom-nord", "rose"],
    ["rose", "dark"],
    ["blue", "dark"],
  ])("after %s comes %s", (id, next) => {
    expect(nextThemeId(id)).toBe(next);
  });

  it("four cycles return to the starting theme, each stored as plain text and shown", () => {
    saveTheme("light");
    const seen = [cycleTheme(), cycleTheme(), cycleTheme(), cycleTheme()];
    expect(seen).toEqual(["doom-nord", "rose", "dark", "light"]);
    expect(localStorage.getItem("velmora-gui-theme")).toBe("light");
    expect(theme()).toBe("light");
  });

  it("applyTheme shows a theme without storing it", () => {
    applyTheme("rose");
    expect(theme()).toBe("rose");
    expect(localStorage.getItem("velmora-gui-theme")).toBeNull();
  });
});

describe("ThemePicker", () => {
  const items = () => Array.from(document.querySelectorAll(".theme-picker-item"));
  const active = () => items().filter((item) => item.classList.contains("active")).map((item) => item.textContent);

  it("lists the four themes, applies the chosen one, stores it and closes", () => {
    render(<ThemePicker />);
    expect(theme()).toBe("dark");
    fireEvent.click(screen.getByRole("button", { name: "Thème" }));
    expect(items().map((item) => item.textContent)).toEqual(THEMES.map((entry) => entry.label));
    expect(active()).toEqual(["Sombre"]);

    fireEvent.click(screen.getByText("Doom Nord"));
    expect(theme()).toBe("doom-nord");
    expect(localStorage.getItem("velmora-gui-theme")).toBe("doom-nord");
    expect(document.querySelector(".theme-picker-menu")).toBeNull();
  });

  it("an open picker follows a theme change made elsewhere", () => {
    render(<ThemePicker />);
    fireEvent.click(screen.getByRole("button", { name: "Thème" }));
    for (const expected of ["Clair", "Doom Nord", "Rose bonbon", "Sombre"]) {
      act(() => {
        cycleTheme();
        window.dispatchEvent(new Event("theme-changed"));
      });
      expect(active()).toEqual([expected]);
    }
  });

  it("closes on a mouse press outside, not inside", () => {
    render(
      <>
        <ThemePicker />
        <p>ailleurs</p>
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Thème" }));
    fireEvent.mouseDown(document.querySelector(".theme-picker-menu")!);
    expect(document.querySelector(".theme-picker-menu")).not.toBeNull();
    fireEvent.mouseDown(screen.getByText("ailleurs"));
    expect(document.querySelector(".theme-picker-menu")).toBeNull();
  });
});
