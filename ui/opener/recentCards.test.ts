import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setCommandChannel } from "../platform/commands";
import { loadEncryptedBooks, markBookEncrypted } from "../platform/recentBooks";
import { FakeBookChannel } from "../book/testing/fakeBookChannel";
import { bookTitle, findBookCover, probeRecentBook, shortPath, titleInitials } from "./recentCards";

let channel: FakeBookChannel;

beforeEach(() => {
  localStorage.clear();
  channel = new FakeBookChannel().install();
});

afterEach(() => setCommandChannel(null));

describe("recent book cards", () => {
  it.each([
    { name: "a title line in capitals", livre: "#+TITLE:   Le Roman  \n* Partie", title: "Le Roman" },
    { name: "a one-star heading, tags kept", livre: "intro\n* Partie :title:\n", title: "Partie :title:" },
    { name: "a two-star heading is no title", livre: "** Scène\n", title: "dossier" },
    { name: "a title line of blanks", livre: "#+title:    \n", title: "" },
    { name: "nothing in the first 30 lines", livre: `${"ligne\n".repeat(30)}* Trop tard\n`, title: "dossier" },
    { name: "a line ending in a carriage return", livre: "#+title: Roman\r\n", title: "Roman" },
  ])("takes the title from $name", ({ livre, title }) => {
    expect(bookTitle(livre, "dossier")).toBe(title);
  });

  it("shows initials and the path's last two components", () => {
    expect(titleInitials("roman")).toBe("RO");
    expect(titleInitials("r")).toBe("R");
    expect(titleInitials("")).toBe("");
    expect(shortPath("/home/anne/livres/roman")).toBe("livres/roman");
  });

  it("prefers an image named like a cover, from either folder, else the first image", async () => {
    channel.book("/b", { "assets/a.png": "", "images/Couverture.jpg": "" });
    expect(await findBookCover("/b")).toBe("/b/images/Couverture.jpg");
    channel.book("/c", { "assets/b.png": "", "images/a.png": "" });
    expect(await findBookCover("/c")).toBe("/c/assets/b.png");
    expect(await findBookCover("/vide")).toBeNull();
  });

  it("tells a readable book from a missing or encrypted one, and forgets the encryption of a book that is back", async () => {
    channel.book("/livres/ok", { "livre.org": "#+title: Là\n" });
    markBookEncrypted("/livres/ok", "/archives/ok.livre.age");
    expect(await probeRecentBook("/livres/ok", "Ancien titre", "/archives/ok.livre.age")).toEqual({
      path: "/livres/ok",
      title: "Là",
      cover: null,
      status: "ok",
    });
    expect(loadEncryptedBooks()).toEqual({});

    expect(await probeRecentBook("/livres/parti", "Parti", undefined)).toMatchObject({ title: "Parti", status: "missing" });
    expect(await probeRecentBook("/livres/secret", undefined, "/a/secret.age")).toMatchObject({
      title: "secret",
      status: "encrypted",
      archive: "/a/secret.age",
    });
  });
});
