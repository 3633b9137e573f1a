import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BookProvider, useBook, useBookStore, type OpenBook } from "../book/BookContext";
import type { BookStore } from "../book/bookStore";
import { FakeBookChannel } from "../book/testing/fakeBookChannel";
import { saveBookSourceLanguage } from "../book/translationFiles";
import { localFileUrl, setCommandChannel, type CompileEbookResult } from "../platform/commands";
import { useCompilationEndsWithBook } from "./compileActivity";
import { ExportView } from "./ExportView";
import { deferred, PublishChannel } from "./testing/publishChannel";

const ROOT = "/livres/roman";
const EPUB = `${ROOT}/build/roman.epub`;

let book: OpenBook;
let bookStore: BookStore;
let fake: FakeBookChannel;
let channel: PublishChannel;

function Probe() {
  book = useBook();
  bookStore = useBookStore();
  // As the application's frame does: a compilation ends with its book.
  useCompilationEndsWithBook(book.project?.path ?? null);
  return null;
}

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

async function renderOpenBook(): Promise<ReturnType<typeof render>> {
  const view = render(
    <BookProvider>
      <Probe />
      <ExportView />
    </BookProvider>,
  );
  await act(() => bookStore.openProject(ROOT));
  await settle();
  return view;
}

const coverField = () => screen.getByPlaceholderText("assets/cover.jpg") as HTMLInputElement;
const compileButton = () => document.querySelector(".export-compile-button") as HTMLButtonElement;
const banner = (kind: "error" | "success") => document.querySelector(`.export-view .${kind}-banner`)?.textContent ?? null;

beforeEach(() => {
  localStorage.clear();
  fake = new FakeBookChannel();
  fake.book(ROOT, { "livre.org": "* Un\n", "intrigues.org": "", "personnages.org": "", "notes_intention.org": "", "taches.org": "" });
  channel = new PublishChannel(fake).install();
  channel.on("set_ebook_cover", () => null).on("plugin:opener|open_path", () => null);
});

afterEach(() => {
  setCommandChannel(null);
});

describe("cover", () => {
  it("shows the stored cover as the full path the back end answers", async () => {
    channel.on("get_ebook_cover", () => `${ROOT}/assets/couverture.jpg`);
    await renderOpenBook();
    expect(coverField().value).toBe(`${ROOT}/assets/couverture.jpg`);
    expect(document.querySelector("img.cover-preview")?.getAttribute("src")).toBe(localFileUrl(`${ROOT}/assets/couverture.jpg`));
    expect(document.querySelector(".cover-picker .panel-hint code")?.textContent).toBe("assets/couverture.jpg");
  });

  it("shows a stored cover whose file is gone as missing, not as no cover", async () => {
    channel.on("get_ebook_cover", () => null);
    fake.files.set(`${ROOT}/build/ebook_cover.path`, "assets/disparue.jpg\n");
    await renderOpenBook();
    expect(coverField().value).toBe("assets/disparue.jpg");
    fireEvent.error(document.querySelector("img.cover-preview") as HTMLImageElement);
    expect(document.querySelector(".cover-preview.placeholder")?.textContent).toBe("Image de couverture introuvable");
  });

  it("says why a stored cover outside the book is left out of the EPUB", async () => {
    const problem = "Couverture non intégrée à l'EPUB : elle mène hors du dossier du livre.";
    channel
      .on("get_ebook_cover", () => null)
      .on("check_ebook_cover", ({ coverPath }) => (String(coverPath).startsWith("..") ? problem : null));
    fake.files.set(`${ROOT}/build/ebook_cover.path`, "../../../../../etc/hostname\n");
    await renderOpenBook();
    expect(coverField().value).toBe("../../../../../etc/hostname");
    await waitFor(() => expect(document.querySelector(".cover-problem")?.textContent).toBe(problem));
    expect(channel.callsOf("check_ebook_cover")).toContainEqual({ bookPath: ROOT, coverPath: "../../../../../etc/hostname" });

    fireEvent.change(coverField(), { target: { value: "assets/c.png" } });
    await waitFor(() => expect(document.querySelector(".cover-problem")).toBeNull());
  });

  it("stores a cover chosen inside the book relative to it, one chosen elsewhere whole, and can remove it", async () => {
    const answers = [`${ROOT}/assets/c.png`, "/images/ailleurs.jpg", null];
    channel.on("get_ebook_cover", () => null).on("plugin:dialog|open", () => answers.shift());
    await renderOpenBook();
    expect(document.querySelector(".cover-preview.placeholder")?.textContent).toBe("Aucune couverture");
    for (const expected of ["assets/c.png", "/images/ailleurs.jpg", "/images/ailleurs.jpg"]) {
      fireEvent.click(screen.getByRole("button", { name: "Parcourir…" }));
      await settle();
      expect(coverField().value).toBe(expected);
    }
    expect(channel.callsOf("plugin:dialog|open")[0]).toEqual({
      title: "Choisir l'image de couverture",
      multiple: false,
      directory: false,
      filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }],
      defaultPath: `${ROOT}/assets`,
    });
    fireEvent.click(screen.getByRole("button", { name: "Retirer" }));
    await settle();
    expect(coverField().value).toBe("");
    expect(channel.callsOf("set_ebook_cover").map((args) => args.coverPath)).toEqual(["assets/c.png", "/images/ailleurs.jpg", ""]);
  });
});

describe("compilation", () => {
  it("sends the book's language: the one chosen for its translations, else the one its manuscript names", async () => {
    channel.on("get_ebook_cover", () => null).on("compile_ebook", () => ({ output_path: EPUB, log: "" }));
    fake.book(ROOT, { "livre.org": "#+LANGUAGE: de\n* Eins\n", "intrigues.org": "", "personnages.org": "", "notes_intention.org": "", "taches.org": "" });
    await renderOpenBook();
    fireEvent.click(compileButton());
    await settle();
    saveBookSourceLanguage(ROOT, "en");
    fireEvent.click(compileButton());
    await settle();
    expect(channel.callsOf("compile_ebook").map((call) => call.language)).toEqual(["de", "en"]);
  });

  it("compiles without a cover for a blank field, names the file when pandoc spoke, and keeps the last output after a failure", async () => {
    const answers: Array<CompileEbookResult | string> = [
      { output_path: EPUB, log: "" },
      { output_path: EPUB, log: "[WARNING] Could not fetch resource" },
      "Image de couverture introuvable: /livres/roman/assets/x.jpg",
    ];
    channel.on("get_ebook_cover", () => null).on("compile_ebook", () => {
      const answer = answers.shift();
      return typeof answer === "string" ? Promise.reject(answer) : answer;
    });
    await renderOpenBook();

    fireEvent.change(coverField(), { target: { value: "   " } });
    fireEvent.click(compileButton());
    await settle();
    expect(channel.callsOf("set_ebook_cover")).toEqual([]);
    expect(channel.callsOf("compile_ebook")).toEqual([
      { bookPath: ROOT, livrePath: `${ROOT}/livre.org`, coverImage: null, bibliography: null, language: "fr" },
    ]);
    expect(banner("success")).toBe("Ebook compilé avec succès.");

    fireEvent.change(coverField(), { target: { value: " assets/x.jpg " } });
    fireEvent.click(compileButton());
    await settle();
    expect(channel.callsOf("set_ebook_cover")).toEqual([{ bookPath: ROOT, coverPath: "assets/x.jpg" }]);
    expect(channel.callsOf("compile_ebook")[1].coverImage).toBe("assets/x.jpg");
    expect(banner("success")).toBe(`Ebook compilé : ${EPUB}`);
    expect(document.querySelector(".export-log pre")?.textContent).toBe("[WARNING] Could not fetch resource");

    fireEvent.click(compileButton());
    await settle();
    expect(banner("error")).toBe("Image de couverture introuvable: /livres/roman/assets/x.jpg");
    expect(banner("success")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Ouvrir le fichier" }));
    await settle();
    expect(channel.callsOf("plugin:opener|open_path")).toEqual([{ path: EPUB }]);
  });

  it("runs one compilation at a time, also when the view is left and shown again meanwhile", async () => {
    const running = deferred<CompileEbookResult>();
    channel.on("get_ebook_cover", () => null).on("compile_ebook", () => running.promise);
    const view = await renderOpenBook();
    const compile = compileButton();
    fireEvent.click(compile);
    fireEvent.click(compile);
    expect(compileButton().disabled).toBe(true);
    expect(compileButton().textContent).toBe("Compilation…");
    expect(banner("success")).toBe("Compilation en cours…");

    view.unmount();
    await renderOpenBook();
    expect(compileButton().disabled).toBe(true);
    fireEvent.click(compileButton());
    await settle();
    expect(channel.callsOf("compile_ebook")).toHaveLength(1);

    await act(async () => running.resolve({ output_path: EPUB, log: "" }));
    await settle();
    expect(compileButton().disabled).toBe(false);
  });

  it("cancels the compilation at the author's word, and when the book closes", async () => {
    // The back end answers a cancelled compilation the way it does: with its text, as a failure.
    let stop: ((reason: string) => void) | null = null;
    channel
      .on("get_ebook_cover", () => null)
      .on("compile_ebook", () => new Promise((_, reject) => (stop = reject)))
      .on("cancel_compile_ebook", () => {
        stop?.("Compilation annulée.");
        return stop !== null;
      });
    const cancelButton = () => document.querySelector(".export-cancel-button") as HTMLButtonElement | null;
    await renderOpenBook();
    expect(cancelButton()).toBeNull();

    fireEvent.click(compileButton());
    await settle();
    expect(cancelButton()?.textContent).toBe("Annuler");
    fireEvent.click(cancelButton() as HTMLButtonElement);
    await settle();
    expect(channel.callsOf("cancel_compile_ebook")).toEqual([{ bookPath: ROOT }]);
    expect(banner("error")).toBe("Compilation annulée.");
    expect(cancelButton()).toBeNull();
    expect(compileButton().disabled).toBe(false);

    fireEvent.click(compileButton());
    await settle();
    await act(async () => {
      await bookStore.closeProject();
    });
    await settle();
    expect(channel.callsOf("cancel_compile_ebook")).toEqual([{ bookPath: ROOT }, { bookPath: ROOT }]);
    expect(channel.callsOf("compile_ebook")).toHaveLength(2);
  });
});
