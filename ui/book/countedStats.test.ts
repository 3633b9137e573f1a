import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { BookProject } from "../platform/commands";
import { computeBookStats } from "./bookStats";
import { useCountedStats, type CountedTexts } from "./countedStats";
import { countWords } from "./org";

const BOOK = { path: "/livres/roman" } as BookProject;
const OTHER = { path: "/livres/autre" } as BookProject;

function texts(livre: string, project: BookProject = BOOK): CountedTexts {
  return { project, livre, personnages: "Alice Bob" };
}

/** A clock that moves 4 ms at each reading: a slice of 6 ms then counts two pieces. */
function slowClock() {
  let now = 0;
  vi.spyOn(performance, "now").mockImplementation(() => (now += 4));
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("useCountedStats", () => {
  it("counts a long manuscript in slices, a word cut between two slices once, keeping the last counts meanwhile", async () => {
    vi.useFakeTimers();
    const short = texts("* Un\nDeux mots.\n");
    const { result, rerender } = renderHook(({ counted }) => useCountedStats(counted, true), { initialProps: { counted: short } });
    expect(result.current?.stats).toEqual(computeBookStats(short.livre, short.personnages, 0, 0));

    // The pieces are cut every 65,536 characters: each cut falls inside a word.
    slowClock();
    const long = texts("* Chapitre\n" + "lumière ".repeat(60_000) + "\n** Scène\nFin.\n");
    expect(long.livre.length).toBeGreaterThan(6 * 65_536);
    rerender({ counted: long });
    expect(result.current?.stats.mots).toBe(countWords(short.livre));
    expect(result.current?.texts).toBe(short);
    await act(() => vi.runAllTimersAsync());
    expect(result.current?.stats).toEqual(computeBookStats(long.livre, long.personnages, 0, 0));
    expect(result.current?.stats.mots).toBe(60_005);
    expect(result.current?.texts).toBe(long);
  });

  it.each([
    ["the texts are still another book's", texts("Un deux."), false],
    ["the counts were taken for another book", texts("Un deux.", OTHER), true],
  ])("answers no counts while %s", (_, next, current) => {
    const { result, rerender } = renderHook(({ counted, now }) => useCountedStats(counted, now), {
      initialProps: { counted: texts("Trois mots ici."), now: true },
    });
    expect(result.current?.stats.mots).toBe(3);
    vi.useFakeTimers();
    slowClock();
    rerender({ counted: { ...next, livre: "x ".repeat(400_000) + "Un deux." }, now: current });
    expect(result.current).toBeNull();
  });
});
