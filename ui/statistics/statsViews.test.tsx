import type { ReactElement } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUiLanguage } from "../i18n";
import { setCommandChannel } from "../platform/commands";
import { subscribeToasts, type Toast } from "../platform/toasts";
import { BookProvider, useBook, useBookStore, type OpenBook } from "../book/BookContext";
import { BookStore } from "../book/bookStore";
import { takePendingCharacterSelection } from "../book/characterSelection";
import { FakeBookChannel } from "../book/testing/fakeBookChannel";
import { parseDateText } from "./dates";
import { DashboardView } from "./DashboardView";
import { GoalsView } from "./GoalsView";
import { WordGoalsPanel } from "./WordGoalsPanel";

const ROOT = "/livres/roman";
const NOW_LOCAL = "2026-03-30T15:00:00";

const META = (periodStart = "", periodEnd = "", periodGoal = "") =>
  [
    "* Objectifs généraux",
    ":PROPERTIES:",
    ":TOTAL_WORD_GOAL: 1000",
    `:PERIOD_START: ${periodStart}`,
    `:PERIOD_END: ${periodEnd}`,
    `:PERIOD_WORD_GOAL: ${periodGoal}`,
    ":END:",
    "",
  ].join("\n");

/** A UTC instant of a local time, as the writing log stores it. */
const at = (local: string) => new Date(parseDateText(local)).toISOString();

function book(files: Record<string, string>) {
  return {
    "livre.org": "* Partie\n** Chapitre un\nAlice croise Bruno sous la pluie.\n** Chapitre deux\nAlice part.\n",
    "intrigues.org": "* Fuite 2-5\n",
    "personnages.org": "* Personnages\n** Alice\n** Bruno\n",
    "notes_intention.org": "",
    "taches.org": "",
    "glossaire.org": "",
    "book_meta.org": META(),
    ...files,
  };
}

let channel: FakeBookChannel;
let context: OpenBook;
let bookStore: BookStore;
let toasts: readonly Toast[];

function Probe() {
  context = useBook();
  bookStore = useBookStore();
  return null;
}

async function open(files: Record<string, string>, ...views: ReactElement[]) {
  channel.book(ROOT, book(files));
  render(
    <BookProvider store={new BookStore()}>
      <Probe />
      {views}
    </BookProvider>,
  );
  await act(() => bookStore.openProject(ROOT));
  // The counts settle once the text has rested.
  await act(() => vi.advanceTimersByTimeAsync(1000));
}

beforeEach(() => {
  // jsdom draws nothing: the charts are left out rather than reported as unsupported.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  vi.setSystemTime(parseDateText(NOW_LOCAL));
  localStorage.clear();
  setUiLanguage("fr");
  channel = new FakeBookChannel().install();
  toasts = [];
  subscribeToasts((list) => (toasts = list));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("snapshots and the goals panel", () => {
  it("a snapshot reaches the context at once, and the sidebar's 24-hour count moves", async () => {
    // The last reading is five days old: nothing was written in the last 24 hours as far as
    // the log knows. Today's automatic line fails, so only the snapshot can bring news.
    const log = `${at("2026-03-25T20:00")};9;2;2;1;2;0\n`;
    channel.fail((call) => call.name === "append_suivi_line", "Écriture impossible");
    await open({ "suivi_livre.csv": log }, <WordGoalsPanel key="panel" />, <DashboardView key="dash" />);
    const panel = () => document.querySelector(".word-goals-panel")!.textContent!;
    expect(context.wordCount).toBe(16);
    expect(panel()).toContain("+0 mots (24 h)");

    await act(async () => {
      fireEvent.click(screen.getByText("Enregistrer un snapshot"));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(context.suiviEntries.map((row) => row.mots)).toEqual([9, 16]);
    expect(channel.files.get(`${ROOT}/suivi_livre.csv`)!.trim().split("\n")).toHaveLength(2);
    expect(panel()).toContain("+7 mots (24 h)");
  });

  it("refuses a snapshot, saying why, while the counts have not settled, and writes the settled counts after", async () => {
    const log = `${at("2026-03-30T09:00")};9;2;2;1;2;0\n`;
    channel.book(ROOT, book({ "suivi_livre.csv": log }));
    render(
      <BookProvider store={new BookStore()}>
        <Probe />
        <DashboardView />
      </BookProvider>,
    );
    const snapshot = async () => {
      await act(async () => {
        fireEvent.click(screen.getByText("Enregistrer un snapshot"));
        await vi.advanceTimersByTimeAsync(0);
      });
    };
    const pending = "Les comptes du livre ne sont pas encore à jour : snapshot non enregistré, réessayez dans un instant.";

    // Just opened: the manuscript's words are not counted yet.
    await act(() => bookStore.openProject(ROOT));
    await snapshot();
    expect(toasts.map((toast) => [toast.kind, toast.text])).toContainEqual(["error", pending]);
    expect(channel.callsOf("append_suivi_line")).toEqual([]);

    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(context.wordCount).toBe(16);
    // Typed since: the counts shown are the text's before the typing.
    act(() => bookStore.setFileContent("livre", `${context.livreContent}Bruno revient.\n`));
    await snapshot();
    expect(channel.callsOf("append_suivi_line")).toEqual([]);

    await act(() => vi.advanceTimersByTimeAsync(1000));
    await snapshot();
    const rows = channel.files.get(`${ROOT}/suivi_livre.csv`)!.trim().split("\n");
    expect(rows).toHaveLength(2);
    expect(rows[1]).toMatch(/;18;2;2;1;2;6$/);
  });

  it("shows a failed snapshot's error and keeps the rows", async () => {
    await open({}, <DashboardView key="dash" />);
    const rows = context.suiviEntries;
    channel.fail((call) => call.name === "append_suivi_line", "Écriture impossible: disque plein");
    await act(async () => {
      fireEvent.click(screen.getByText("Enregistrer un snapshot"));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(toasts.map((toast) => [toast.kind, toast.text])).toContainEqual(["error", "Écriture impossible: disque plein"]);
    expect(context.suiviEntries).toBe(rows);
  });

  it.each([
    ["inside the period", "2026-03-25", "2026-04-03", true],
    ["after it", "2026-03-01", "2026-03-29", false],
  ])("shows the ring only %s", async (_label, start, end, ring) => {
    await open({ "book_meta.org": META(start, end, "1000") }, <WordGoalsPanel key="panel" />);
    expect(document.querySelector(".period-goal-ring") !== null).toBe(ring);
    expect(screen.getByText(/Objectif total/).textContent).toMatch(/Objectif total : \d+ %/);
    fireEvent.keyDown(document.querySelector(".word-goals-panel")!, { key: "Enter" });
    expect(context.currentView).toBe("goals");
  });
});

describe("goals view", () => {
  async function typeGoal(name: string, value: string) {
    const input = document.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
    await act(async () => {
      fireEvent.change(input, { target: { value } });
      await vi.advanceTimersByTimeAsync(1000);
    });
  }
  const storedMeta = () => channel.files.get(`${ROOT}/book_meta.org`)!;

  it("writes a typed goal into book_meta.org, and clears it for 0, keeping the other goals", async () => {
    await open({ "book_meta.org": META("2026-03-01", "2026-03-10", "1000") }, <GoalsView key="goals" />);
    await typeGoal("totalWordGoal", "50000");
    expect(storedMeta()).toContain(":TOTAL_WORD_GOAL: 50000");
    expect(storedMeta()).toContain(":PERIOD_START: 2026-03-01");
    expect(screen.getByText("Soit 100 mots par jour.")).toBeTruthy();
    await typeGoal("totalWordGoal", "0");
    expect(storedMeta()).toMatch(/:TOTAL_WORD_GOAL:\s*\n/);
    await typeGoal("periodWordGoal", "-5");
    expect(storedMeta()).toMatch(/:PERIOD_WORD_GOAL:\s*\n/);
  });

  it("adds the goals heading to a settings file that lacks it", async () => {
    await open({ "book_meta.org": "#+title: Réglages\n" }, <GoalsView key="goals" />);
    await typeGoal("totalWordGoal", "1200");
    expect(storedMeta()).toMatch(/^#\+title: Réglages\n\n\* Objectifs généraux\n:PROPERTIES:\n:TOTAL_WORD_GOAL: 1200\n/);
  });

  it("shows unreadable period dates as no target rather than an infinite one", async () => {
    await open({ "book_meta.org": META("bientôt", "plus tard", "1000") }, <GoalsView key="goals" />);
    expect(document.body.textContent).not.toMatch(/Infinity|NaN|∞/);
    expect(screen.queryByText(/mots par jour/)).toBeNull();
  });

  it("sets and removes a chapter's goal in the manuscript", async () => {
    await open({}, <GoalsView key="goals" />);
    const inputs = () => document.querySelectorAll<HTMLInputElement>(".section-goal-input");
    await act(async () => {
      fireEvent.change(inputs()[0], { target: { value: "300" } });
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(channel.files.get(`${ROOT}/livre.org`)).toContain("** Chapitre un\n:PROPERTIES:\n:WORD_GOAL: 300\n:END:\n");
    await act(async () => {
      fireEvent.change(inputs()[0], { target: { value: "0" } });
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(channel.files.get(`${ROOT}/livre.org`)).not.toContain("WORD_GOAL");
  });
});

describe("dashboard", () => {
  it("shows the counts and hands a clicked character to the characters view", async () => {
    await open({}, <DashboardView key="dash" />);
    const cards = [...document.querySelectorAll(".stats-grid:not(.compact) .stat-card")].map((card) => card.textContent);
    expect(cards).toEqual([`Mots${context.wordCount}`, "Chapitres2", "Personnages2", "Intrigues1"]);
    const label = [...document.querySelectorAll(".char-graph-label")].find((node) => node.textContent === "Bruno")!;
    fireEvent.click(label);
    expect(context.currentView).toBe("characters");
    expect(takePendingCharacterSelection()).toBe("Bruno");
  });
});
