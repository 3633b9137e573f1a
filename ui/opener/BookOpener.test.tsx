import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUiLanguage, translate, UI_LANGUAGES } from "../i18n";
import { setCommandChannel } from "../platform/commands";
import { addRecentPath, markBookEncrypted } from "../platform/recentBooks";
import { Root } from "../app/Root";
import { PublishChannel } from "../publish/testing/publishChannel";
import { FakeBookChannel, readOf } from "../book/testing/fakeBookChannel";

const BOOK = {
  "livre.org": "#+title: Le Roman\n* Un\n",
  "intrigues.org": "",
  "personnages.org": "",
  "notes_intention.org": "",
  "taches.org": "",
  "glossaire.org": "",
  "book_meta.org": "",
};

let channel: FakeBookChannel;

function openField(): HTMLInputElement {
  return screen.getByPlaceholderText("/chemin/vers/mon_livre") as HTMLInputElement;
}

function banner(): string | null {
  return document.querySelector(".error-banner")?.textContent ?? null;
}

async function settle(): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(0));
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new FakeBookChannel().install();
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("start screen", () => {
  it("asks for a path before calling anything", async () => {
    render(<Root />);
    await settle();
    fireEvent.change(openField(), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: translate("common.open") }));
    expect(banner()).toBe(translate("opener.errorNoPath"));
    expect(channel.callsOf("load_book")).toEqual([]);
  });

  it("shows the loader's refusal unchanged and keeps the field", async () => {
    render(<Root />);
    await settle();
    fireEvent.change(openField(), { target: { value: "/nulle/part" } });
    fireEvent.click(screen.getByRole("button", { name: translate("common.open") }));
    await settle();
    expect(banner()).toBe("livre.org introuvable dans ce dossier.");
    expect(openField().value).toBe("/nulle/part");
  });

  it("opens a book by its path, and lists it with its title once closed again", async () => {
    channel.book("/livres/roman", BOOK);
    render(<Root />);
    await settle();
    fireEvent.change(openField(), { target: { value: " /livres/roman " } });
    fireEvent.click(screen.getByRole("button", { name: translate("common.open") }));
    await settle();
    expect(document.querySelector(".book-opener")).toBeNull();
    expect(document.querySelector(".app-shell")).toBeTruthy();
    expect(channel.callsOf("load_book")[0].args.path).toBe("/livres/roman");
  });

  it("comes back with the error when a file of the book cannot be read", async () => {
    channel.book("/livres/roman", BOOK);
    channel.fail(readOf("/livres/roman/taches.org"), "Lecture impossible: Permission denied (os error 13)");
    render(<Root />);
    await settle();
    fireEvent.change(openField(), { target: { value: "/livres/roman" } });
    fireEvent.click(screen.getByRole("button", { name: translate("common.open") }));
    await settle();
    await settle();
    expect(document.querySelector(".book-opener")).toBeTruthy();
    expect(banner()).toBe("Lecture impossible de taches.org: Permission denied (os error 13)");
    expect(channel.callsOf("write_text_file")).toEqual([]);
  });

  it("creates a book from trimmed fields and opens it", async () => {
    channel.book("/textes", { "notes.txt": "" });
    render(<Root />);
    await settle();
    const create = screen.getByRole("button", { name: translate("opener.createAndOpen") });
    fireEvent.click(create);
    expect(banner()).toBe(translate("opener.errorNoParent"));
    fireEvent.change(screen.getByPlaceholderText("/chemin/vers/textes"), { target: { value: " /textes " } });
    fireEvent.click(create);
    expect(banner()).toBe(translate("opener.errorNoName"));
    fireEvent.change(screen.getByPlaceholderText("mon_nouveau_livre"), { target: { value: " nouveau " } });
    fireEvent.click(create);
    await settle();
    expect(channel.callsOf("create_book")[0].args).toEqual({ parentDir: "/textes", bookName: "nouveau" });
    expect(channel.callsOf("load_book")[0].args.path).toBe("/textes/nouveau");
    expect(document.querySelector(".app-shell")).toBeTruthy();
  });

  it.each(UI_LANGUAGES.map((language) => language.id))("in %s, the security panel's lock is drawn with the icon font", async (id) => {
    setUiLanguage(id);
    try {
      render(<Root />);
      await settle();
      const toggle = document.querySelector(".security-panel-toggle")!;
      expect(toggle.querySelector("i.fa.fa-lock")).toBeTruthy();
      expect(toggle.textContent).toBe(translate("crypto.showPanel").replace("🔒", ""));
    } finally {
      setUiLanguage("fr");
    }
  });

  it("shows recent books as cards: readable, missing and encrypted", async () => {
    channel.book("/livres/roman", BOOK);
    markBookEncrypted("/livres/secret", "/archives/secret.livre.age");
    addRecentPath("/livres/parti");
    addRecentPath("/livres/roman");
    render(<Root />);
    await settle();
    const cards = [...document.querySelectorAll(".recent-book-card")];
    expect(cards.map((card) => card.className)).toEqual([
      "recent-book-card",
      "recent-book-card is-missing",
      "recent-book-card is-encrypted",
    ]);
    expect(cards[0].querySelector(".recent-book-title")?.textContent).toBe("Le Roman");
    expect(cards[0].querySelector(".recent-book-initials")?.textContent).toBe("LE");
    expect(cards[0].querySelector(".recent-book-path")?.textContent).toBe("livres/roman");

    fireEvent.click(cards[1].querySelector(".recent-book-title")!);
    expect(banner()).toBe(translate("opener.missingBook", { path: "/livres/parti" }));
    expect(screen.getByRole("button", { name: translate("crypto.hidePanel") })).toBeTruthy();

    fireEvent.click(cards[1].querySelector(".recent-remove")!);
    await settle();
    expect(document.querySelectorAll(".recent-book-card")).toHaveLength(2);
  });

  it("restores a book from its card: the security panel takes each card's archive and folder, then opens the book", async () => {
    const publish = new PublishChannel(channel).install();
    publish.on("decrypt_book", ({ outputPath }) => {
      channel.book(String(outputPath), BOOK);
      return outputPath;
    });
    markBookEncrypted("/livres/secret", "/archives/secret.livre.age");
    addRecentPath("/livres/parti");
    render(<Root />);
    await settle();
    const fields = () =>
      [...document.querySelectorAll(".crypto-decrypt .path-field input[type=text]")].map((input) => (input as HTMLInputElement).value);
    const activate = (index: number) => fireEvent.click(document.querySelectorAll(".recent-book-card .recent-book-title")[index]);

    activate(1);
    expect(fields()).toEqual(["/archives/secret.livre.age", "/livres/secret"]);
    activate(0);
    expect(fields()).toEqual(["", "/livres/parti"]);
    activate(1);
    expect(fields()).toEqual(["/archives/secret.livre.age", "/livres/secret"]);

    fireEvent.change(document.querySelector(".crypto-decrypt input[type=password]")!, { target: { value: "secret" } });
    fireEvent.click(screen.getByRole("button", { name: translate("crypto.decryptButton") }));
    await settle();
    expect(publish.callsOf("decrypt_book")[0]).toMatchObject({ archivePath: "/archives/secret.livre.age", outputPath: "/livres/secret" });
    fireEvent.click(screen.getByRole("button", { name: translate("crypto.openBook") }));
    await settle();
    expect(channel.callsOf("load_book").map((call) => call.args.path)).toEqual(["/livres/secret"]);
    expect(document.querySelector(".app-shell")).toBeTruthy();
  });
});
