import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadIntrigueMaxDepth } from "../plots/plotDepth";
import { loadGrammarSettings } from "../lang/grammar/grammarSettings";
import { loadThesaurusDir } from "../lang/thesaurus/thesaurusFolder";
import { setCommandChannel } from "../platform/commands";
import { SettingsView, THESAURUS_LISTING_DELAY_MS } from "./SettingsView";
import { loadTheme } from "../platform/themes";

let listings: Array<Record<string, unknown>>;
let answer: () => Promise<unknown>;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  listings = [];
  answer = () => Promise.resolve([["fr", "/usr/share/mythes/th_fr_FR_v2.idx"]]);
  setCommandChannel({
    invoke: (name: string, args: Record<string, unknown> = {}) => {
      if (name !== "thesaurus_languages") return Promise.reject(`unexpected ${name}`);
      listings.push(args);
      return answer();
    },
  } as never);
});

afterEach(() => {
  setCommandChannel(null);
  vi.useRealTimers();
});

const depthField = () => document.querySelector(".intrigue-depth-input") as HTMLInputElement;
const folderField = () => document.querySelector(".settings-view .path-field input") as HTMLInputElement;

describe("settings view", () => {
  it.each([
    ["", 1],
    ["7", 4],
    ["2.6", 3],
    ["0", 1],
    ["3", 3],
  ])("stores and shows the plot depth typed as %j as %i", (typed, shown) => {
    render(<SettingsView />);
    fireEvent.change(depthField(), { target: { value: typed } });
    expect(depthField().value).toBe(String(shown));
    expect(loadIntrigueMaxDepth()).toBe(shown);
  });

  it("lists the thesauri once, 300 ms after the last letter of a folder typed letter by letter", async () => {
    render(<SettingsView />);
    expect(document.querySelector(".thesaurus-found")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(THESAURUS_LISTING_DELAY_MS));
    expect(listings).toEqual([{ extraDir: null }]);
    expect(document.querySelector(".thesaurus-found")!.textContent).toBe("Français — /usr/share/mythes/th_fr_FR_v2.idx");

    for (const prefix of ["/", "/o", "/op", "/opt "]) {
      fireEvent.change(folderField(), { target: { value: prefix } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(folderField().value).toBe("/opt ");
    expect(loadThesaurusDir()).toBe("/opt");
    expect(listings).toHaveLength(1);
    answer = () => Promise.reject("Lecture impossible");
    await act(() => vi.advanceTimersByTimeAsync(THESAURUS_LISTING_DELAY_MS));
    expect(listings).toEqual([{ extraDir: null }, { extraDir: "/opt" }]);
    expect(document.querySelectorAll(".thesaurus-found li")).toHaveLength(1);
    expect(document.querySelector(".thesaurus-found li")!.textContent).not.toContain("/usr/share");
  });

  it("shows the LanguageTool address in use and stores the one typed, keeping automatic checking off", () => {
    localStorage.setItem("velmora-gui:grammar", JSON.stringify({ auto: false }));
    render(<SettingsView />);
    const field = document.querySelector(".languagetool-url input") as HTMLInputElement;
    expect(field.value).toBe("http://localhost:8010");
    fireEvent.change(field, { target: { value: "http://lt.example:8081" } });
    expect(field.value).toBe("http://lt.example:8081");
    expect(loadGrammarSettings()).toEqual({ auto: false, languageToolUrl: "http://lt.example:8081" });
  });

  it("stores and applies a chosen theme, and follows a theme cycled elsewhere", () => {
    render(<SettingsView />);
    fireEvent.click(document.querySelector('[data-theme-id="light"]')!);
    expect(loadTheme()).toBe("light");
    expect(document.querySelector('[data-theme-id="light"]')!.className).toContain("primary");
    localStorage.setItem("velmora-gui-theme", "rose");
    act(() => void window.dispatchEvent(new Event("theme-changed")));
    expect(document.querySelector('[data-theme-id="light"]')!.className).toContain("secondary");
  });
});
