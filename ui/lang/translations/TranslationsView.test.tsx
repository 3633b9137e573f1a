import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BookProvider } from "../../book/BookContext";
import { BookStore } from "../../book/bookStore";
import { FakeBookChannel, readOf, writeOf } from "../../book/testing/fakeBookChannel";
import { BOOK_FILES, ROOT } from "../../editor/testing/bookFixture";
import { setCommandChannel } from "../../platform/commands";
import { TranslationsView } from "./TranslationsView";
import { parseTranslationFile, serializeTranslationFile, splitSourceUnits } from "./translationUnits";

const LIVRE = ["#+TITLE: Roman", "", "* Un", "Il pleuvait.", "* Deux", "Elle attendait.", "* Trois", "Fin."].join("\n");
const EN = `${ROOT}/i18n/livre.en.org`;
const DE = `${ROOT}/i18n/livre.de.org`;

/** The book's back end plus the translation server and the desktop's yes/no question. */
class TranslationChannel extends FakeBookChannel {
  answerAsk = false;
  asked: string[] = [];
  translated: string[][] = [];

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    switch (name) {
      case "libretranslate_languages":
        return Promise.resolve([{ code: "fr", name: "French", targets: ["en"] }, { code: "en", name: "English", targets: ["fr"] }]);
      case "libretranslate_container_status":
        return Promise.resolve("running");
      case "libretranslate_translate": {
        const q = args.q as string[];
        this.translated.push(q);
        return Promise.resolve(q.map((text) => `EN(${text})`));
      }
      case "plugin:dialog|ask":
        this.asked.push(String(args.message));
        return Promise.resolve(this.answerAsk);
      default:
        return super.invoke(name, args);
    }
  }
}

let channel: TranslationChannel;
let store: BookStore;

async function showView(files: Record<string, string> = {}): Promise<void> {
  channel.book(ROOT, { ...BOOK_FILES, "livre.org": LIVRE, ...files });
  await act(() => store.openProject(ROOT));
  render(
    <BookProvider store={store}>
      <TranslationsView />
    </BookProvider>,
  );
  await screen.findByText("Book translations");
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

const unitsOf = (path: string) => parseTranslationFile(channel.files.get(path) ?? "").units;
const statusesOf = (path: string) => [...unitsOf(path).values()].map((unit) => [unit.key, unit.status]);
const rowTitle = (title: string) => screen.getByRole("button", { name: title });

function translationWith(units: [string, string, "draft" | "validated"][]): string {
  const source = splitSourceUnits(LIVRE);
  const map = new Map(
    units.map(([key, body, status]) => {
      const unit = source.find((u) => u.key === key)!;
      return [key, { key, level: unit.level, headingLine: `* ${key}`, props: [], status, sourceHash: unit.hash, body }];
    }),
  );
  return serializeTranslationFile("en", "fr", source, map);
}

beforeEach(() => {
  localStorage.clear();
  channel = new TranslationChannel();
  channel.install();
  store = new BookStore();
});

afterEach(() => {
  cleanup();
  store.dispose();
  setCommandChannel(null);
});

describe("TranslationsView", () => {
  it("creates a translation of only its two header lines, and never over a file it could not read", async () => {
    channel.fail(readOf(DE), "Lecture impossible : stream did not contain valid UTF-8", 100);
    await showView({ "i18n/livre.de.org": "unreadable" });
    const select = document.querySelector(".trad-new-select") as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["", "en", "es", "it", "de", "ja", "zh"]);

    fireEvent.change(select, { target: { value: "de" } });
    await act(async () => void fireEvent.click(document.querySelector(".trad-create")!));
    expect(channel.calls.filter(writeOf(DE))).toEqual([]);
    expect(channel.files.get(DE)).toBe("unreadable");

    fireEvent.change(select, { target: { value: "en" } });
    await act(async () => void fireEvent.click(document.querySelector(".trad-create")!));
    await waitFor(() => expect(channel.files.get(EN)).toBe("#+TRAD_LANG: en\n#+TRAD_SOURCE_LANG: fr\n"));
    expect(document.querySelector(".trad-lang-btn.active")?.textContent).toMatch(/English\s*0%/);
  });

  it("saves a unit on the file's latest text, keeping what another program wrote meanwhile", async () => {
    await showView({ "i18n/livre.en.org": translationWith([]) });
    await act(async () => void fireEvent.click(rowTitle("Un")));
    fireEvent.change(document.querySelector(".trad-target")!, { target: { value: "One\nIt was raining." } });
    // Another program translates the second section while the author types.
    channel.files.set(EN, translationWith([["path:Deux", "She was waiting.", "draft"]]));
    await act(async () => void fireEvent.click(document.querySelector(".trad-validate")!));
    await waitFor(() => expect(statusesOf(EN)).toEqual([["path:Un", "validated"], ["path:Deux", "draft"]]));
    expect(unitsOf(EN).get("path:Un")!.headingLine).toBe("* One");
    expect(unitsOf(EN).get("path:Deux")!.body).toBe("She was waiting.\n");
    // Validated units out of the four (preamble included).
    expect(document.querySelector(".trad-lang-btn.active")?.textContent).toMatch(/25%/);
  });

  it("saves the whole file as typed, merging units written meanwhile by a batch or another program", async () => {
    await showView({ "i18n/livre.en.org": translationWith([["path:Un", "It rained.", "draft"]]) });
    await act(async () => void fireEvent.click(document.querySelector(".trad-fullfile-toggle")!));
    const area = document.querySelector(".trad-fullfile textarea") as HTMLTextAreaElement;
    expect(area.value).toBe(channel.files.get(EN));
    fireEvent.change(area, { target: { value: area.value.replace("It rained.", "It was raining.") } });
    channel.files.set(EN, translationWith([["path:Un", "It rained.", "draft"], ["path:Trois", "The end.", "validated"]]));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save" })));
    await waitFor(() => expect(statusesOf(EN)).toEqual([["path:Un", "draft"], ["path:Trois", "validated"]]));
    expect(unitsOf(EN).get("path:Un")!.body.trim()).toBe("It was raining.");
    expect((document.querySelector(".trad-fullfile textarea") as HTMLTextAreaElement).value).toBe(channel.files.get(EN));
  });

  it("keeps a section's unsaved text as a draft, and the whole file's as typed, when the view is left", async () => {
    await showView({ "i18n/livre.en.org": translationWith([["path:Deux", "She was waiting.", "validated"]]) });
    await act(async () => void fireEvent.click(rowTitle("Deux")));
    fireEvent.change(document.querySelector(".trad-target")!, { target: { value: "* Two\nShe waited." } });
    await act(async () => cleanup());
    await waitFor(() => expect(unitsOf(EN).get("path:Deux")?.body.trim()).toBe("She waited."));
    expect(unitsOf(EN).get("path:Deux")!.status).toBe("draft");

    render(
      <BookProvider store={store}>
        <TranslationsView />
      </BookProvider>,
    );
    await screen.findByText("Book translations");
    // The toggle comes with the translations read from disk.
    await waitFor(() => expect(document.querySelector(".trad-fullfile-toggle")).not.toBeNull());
    await act(async () => void fireEvent.click(document.querySelector(".trad-fullfile-toggle")!));
    const area = document.querySelector(".trad-fullfile textarea") as HTMLTextAreaElement;
    await waitFor(() => expect(area.value).toBe(channel.files.get(EN)));
    fireEvent.change(area, { target: { value: area.value.replace("She waited.", "She kept waiting.") } });
    await act(async () => cleanup());
    await waitFor(() => expect(unitsOf(EN).get("path:Deux")?.body.trim()).toBe("She kept waiting."));
  });

  it.each([
    [
      "a section's unsaved text, as a draft",
      async () => {
        await act(async () => void fireEvent.click(rowTitle("Deux")));
        fireEvent.change(document.querySelector(".trad-target")!, { target: { value: "* Two\nShe waited." } });
      },
      "draft",
    ],
    [
      "the whole file as typed",
      async () => {
        await act(async () => void fireEvent.click(document.querySelector(".trad-fullfile-toggle")!));
        const area = document.querySelector(".trad-fullfile textarea") as HTMLTextAreaElement;
        await waitFor(() => expect(area.value).toBe(channel.files.get(EN)));
        fireEvent.change(area, { target: { value: area.value.replace("She was waiting.", "She waited.") } });
      },
      "validated",
    ],
  ])("writes %s before the book is closed", async (_what, type, status) => {
    await showView({ "i18n/livre.en.org": translationWith([["path:Deux", "She was waiting.", "validated"]]) });
    await type();
    // On disk by the time the book has let go of its folder, not left to the view's unmounting
    // afterwards: the close is awaited before the page draws the closed book.
    const scope = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    scope.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      expect(await store.closeProject()).toBe(true);
      expect(unitsOf(EN).get("path:Deux")?.body.trim()).toBe("She waited.");
      expect(unitsOf(EN).get("path:Deux")!.status).toBe(status);
    } finally {
      scope.IS_REACT_ACT_ENVIRONMENT = true;
    }
    await act(async () => undefined);
  });

  it("asks before a table click drops an unsaved draft, and keeps it on refusal", async () => {
    await showView({ "i18n/livre.en.org": translationWith([["path:Deux", "She was waiting.", "draft"]]) });
    await act(async () => void fireEvent.click(rowTitle("Un")));
    const target = document.querySelector(".trad-target") as HTMLTextAreaElement;
    fireEvent.change(target, { target: { value: "* One\nmy unsaved words" } });
    fireEvent.click(screen.getByRole("button", { name: /Overview/ }));
    const cells = document.querySelectorAll(".trad-cell-btn");
    await act(async () => void fireEvent.click(cells[2]));
    expect(channel.asked).toEqual(["Discard unsaved changes to this section?"]);
    fireEvent.click(screen.getByRole("button", { name: /Translate$/ }));
    expect((document.querySelector(".trad-target") as HTMLTextAreaElement).value).toBe("* One\nmy unsaved words");
  });

  it("translates missing units in a batch, leaves validated ones, and writes each unit as a draft", async () => {
    await showView({ "i18n/livre.en.org": translationWith([["path:Deux", "She was waiting.", "validated"]]) });
    await act(async () => void fireEvent.click(document.querySelector(".trad-run-batch")!));
    await waitFor(() =>
      expect(statusesOf(EN)).toEqual([
        ["__preamble__", "draft"],
        ["path:Un", "draft"],
        ["path:Deux", "validated"],
        ["path:Trois", "draft"],
      ]),
    );
    expect(unitsOf(EN).get("path:Un")!.headingLine).toBe("* EN(Un)");
    expect(unitsOf(EN).get("path:Deux")!.body).toBe("She was waiting.\n");
    expect(channel.translated).toEqual([["Roman"], ["Il pleuvait.", "Un"], ["Fin.", "Trois"]]);
    // Run again with drafts left alone: nothing to do, and the server is not asked.
    await act(async () => void fireEvent.click(document.querySelector(".trad-run-batch")!));
    expect(channel.translated).toHaveLength(3);
  });
});
