import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GLOSSARY_STARTER } from "./bookTemplates";
import {
  appendSuiviLine,
  bibliographyPath,
  bookHasGit,
  compileEbook,
  copyFile,
  createBook,
  createTextFile,
  decryptBook,
  encryptBook,
  generateAgeKeypair,
  getEbookCover,
  importImage,
  invoke,
  isChangedSinceRead,
  listImages,
  listImagesIn,
  loadBook,
  readBookFile,
  localFileUrl,
  openInEmacs,
  readBinaryFile,
  readTextFile,
  setCommandChannel,
  setEbookCover,
  syncGitSuivi,
  writeOwnerOnlyTextFile,
  writeTextFile,
  type BookProject,
} from "./commands";
import { askDialog, confirmDialog, messageDialog, openDialog, openPath, openUrl, revealItemInDir, saveDialog, singlePath } from "./dialogs";

type Call = { name: string; args: Record<string, unknown> };
type Handler = (args: Record<string, unknown>) => unknown;

/** A stand-in for the shell's channel: records every call and answers from per-command handlers. */
function fakeChannel(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  setCommandChannel({
    invoke: async (name, args = {}) => {
      calls.push({ name, args });
      const handler = handlers[name];
      return handler ? handler(args) : null;
    },
  });
  return calls;
}

/** What the back end answers for a path where nothing exists. */
const missing = (_path: string): never => {
  throw "Lecture impossible: No such file or directory (os error 2)";
};

function project(path = "/home/a/roman", overrides: Partial<BookProject["files"]> = {}): BookProject {
  const base = path.replace(/\/+$/, "");
  return {
    path,
    name: "roman",
    files: {
      livre: `${base}/livre.org`,
      intrigues: `${base}/intrigues.org`,
      personnages: `${base}/personnages.org`,
      notes_intention: `${base}/notes_intention.org`,
      taches: `${base}/taches.org`,
      glossaire: `${base}/glossaire.org`,
      suivi: `${base}/suivi_livre.csv`,
      frequence_mots: null,
      occurrences_personnages: null,
      intrigues_csv: null,
      bibliography: null,
      suivi_git: null,
      ...overrides,
    },
    assets_dir: `${base}/assets`,
    build_dir: `${base}/build`,
    inspirations_dir: `${base}/inspirations`,
    images_dir: `${base}/images`,
  };
}

afterEach(() => {
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("command wrappers send camelCase argument objects", () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["readTextFile", () => readTextFile("/b/livre.org"), "read_text_file", { path: "/b/livre.org" }],
    ["writeTextFile", () => writeTextFile("/b/x.org", "* A\n"), "write_text_file", { path: "/b/x.org", content: "* A\n" }],
    [
      "writeTextFile sends the SHA-256 of the text it merged on",
      () => writeTextFile("/b/x.org", "* A\n", "abc"),
      "write_text_file",
      { path: "/b/x.org", content: "* A\n", expectedSha256: "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    ],
    [
      "writeTextFile hashes the merged-on text's UTF-8 bytes, line ends as they are",
      () => writeTextFile("/b/x.org", "* A\n", "été\r\n"),
      "write_text_file",
      { path: "/b/x.org", content: "* A\n", expectedSha256: "49166763932ea7e65a4321c8e3584436df846171814c6543dd875f919696887e" },
    ],
    [
      "writeTextFile with an empty merged-on text still asks for an unchanged file",
      () => writeTextFile("/b/x.org", "* A\n", ""),
      "write_text_file",
      { path: "/b/x.org", content: "* A\n", expectedSha256: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    ],
    [
      "writeTextFile carries the author's yes to writing through a link out of the book, with the place it was given for",
      () => writeTextFile("/b/glossaire.org", "* G\n", "", { linkTarget: "/home/a/glossA.org" }),
      "write_text_file",
      {
        path: "/b/glossaire.org",
        content: "* G\n",
        expectedSha256: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        throughLinkOut: true,
        linkTarget: "/home/a/glossA.org",
      },
    ],
    [
      "writeTextFile names the book the file belongs to",
      () => writeTextFile("/b/i18n/livre.en.org", "* L\n", undefined, { bookFolder: "/b" }),
      "write_text_file",
      { path: "/b/i18n/livre.en.org", content: "* L\n", bookFolder: "/b" },
    ],
    ["listImages", () => listImages("/b/images"), "list_images", { dir: "/b/images" }],
    ["copyFile", () => copyFile("/a.png", "/b/a.png"), "copy_file", { source: "/a.png", dest: "/b/a.png" }],
    ["openInEmacs", () => openInEmacs("/b/livre.org"), "open_in_emacs", { filePath: "/b/livre.org" }],
    ["bookHasGit", () => bookHasGit("/b"), "book_has_git", { bookPath: "/b" }],
    ["syncGitSuivi", () => syncGitSuivi("/b", "/b/livre.org"), "sync_git_suivi", { bookPath: "/b", livrePath: "/b/livre.org" }],
    [
      "syncGitSuivi names the repository outside the book the author allowed",
      () => syncGitSuivi("/b", "/b/livre.org", { allowedRepository: "/d/.git" }),
      "sync_git_suivi",
      { bookPath: "/b", livrePath: "/b/livre.org", allowedRepository: "/d/.git" },
    ],
    ["generateAgeKeypair", () => generateAgeKeypair(), "generate_age_keypair", {}],
    ["createBook trims both texts", () => createBook("  /home/a \n", "\t Mon roman  "), "create_book", { parentDir: "/home/a", bookName: "Mon roman" }],
    [
      "encryptBook sends empty choices as null",
      () => encryptBook({ bookPath: "/b", outputPath: "", passphrase: "", publicKeys: "", deleteSource: false }),
      "encrypt_book",
      { bookPath: "/b", outputPath: null, passphrase: null, publicKeys: null, deleteSource: false },
    ],
    [
      "encryptBook sends absent choices as null and given ones unchanged",
      () => encryptBook({ bookPath: "/b/", passphrase: " s3cret ", deleteSource: true }),
      "encrypt_book",
      { bookPath: "/b/", outputPath: null, passphrase: " s3cret ", publicKeys: null, deleteSource: true },
    ],
    [
      "decryptBook sends empty choices as null",
      () => decryptBook({ archivePath: "/b.livre.age", outputPath: "", privateKeys: "AGE-SECRET-KEY-1X\n" }),
      "decrypt_book",
      { archivePath: "/b.livre.age", outputPath: null, passphrase: null, privateKeys: "AGE-SECRET-KEY-1X\n" },
    ],
    [
      "compileEbook sends a missing cover, bibliography and language as null",
      () => compileEbook("/b", "/b/livre.org", null, null),
      "compile_ebook",
      { bookPath: "/b", livrePath: "/b/livre.org", coverImage: null, bibliography: null, language: null },
    ],
    [
      "compileEbook sends the book's language",
      () => compileEbook("/b", "/b/livre.org", "assets/c.png", "/b/references.bib", "fr"),
      "compile_ebook",
      { bookPath: "/b", livrePath: "/b/livre.org", coverImage: "assets/c.png", bibliography: "/b/references.bib", language: "fr" },
    ],
    ["setEbookCover", () => setEbookCover("/b", "assets/c.jpg"), "set_ebook_cover", { bookPath: "/b", coverPath: "assets/c.jpg" }],
    ["getEbookCover", () => getEbookCover("/b"), "get_ebook_cover", { bookPath: "/b" }],
    [
      "createTextFile asks for a new file, never a replacing write",
      () => createTextFile("/b/book_meta.org", "* Objectifs\n"),
      "write_text_file",
      { path: "/b/book_meta.org", content: "* Objectifs\n", createNew: true },
    ],
    [
      "writeOwnerOnlyTextFile asks for a new owner-only file",
      () => writeOwnerOnlyTextFile("/k/cle.txt", "AGE-SECRET-KEY-1X\n"),
      "write_text_file",
      { path: "/k/cle.txt", content: "AGE-SECRET-KEY-1X\n", ownerOnly: true },
    ],
    ["dialog open", () => openDialog({ title: "T", directory: true, multiple: false }), "plugin:dialog|open", { title: "T", directory: true, multiple: false }],
    ["dialog save", () => saveDialog({ title: "S", defaultPath: "/k.txt" }), "plugin:dialog|save", { title: "S", defaultPath: "/k.txt" }],
    ["dialog message", () => messageDialog("Fini", { kind: "info" }), "plugin:dialog|message", { kind: "info", message: "Fini" }],
    ["dialog ask", () => askDialog("Sûr ?", { title: "Q", kind: "warning" }), "plugin:dialog|ask", { title: "Q", kind: "warning", message: "Sûr ?" }],
    [
      "dialog confirm",
      () => confirmDialog("Sûr ?", { title: "Q", kind: "warning", okLabel: "OK", cancelLabel: "Annuler" }),
      "plugin:dialog|ask",
      { title: "Q", kind: "warning", okLabel: "OK", cancelLabel: "Annuler", message: "Sûr ?" },
    ],
    ["opener url", () => openUrl("https://example.org"), "plugin:opener|open_url", { url: "https://example.org" }],
    ["opener path", () => openPath("/b/build/livre.epub"), "plugin:opener|open_path", { path: "/b/build/livre.epub" }],
    ["opener reveal", () => revealItemInDir("/b/build"), "plugin:opener|reveal_item_in_dir", { path: "/b/build" }],
  ];
  it.each(cases)("%s", async (_label, call, name, args) => {
    const calls = fakeChannel();
    await call();
    expect(calls).toEqual([{ name, args }]);
  });

  it("loadBook sends the path untouched, trailing slash included", async () => {
    const calls = fakeChannel({ load_book: () => project("/home/a/roman/") });
    await loadBook("/home/a/roman/");
    expect(calls).toEqual([{ name: "load_book", args: { path: "/home/a/roman/" } }]);
  });
});

describe("rejections reach the caller as the command's plain text", () => {
  it.each([
    ["a plain string", "Lecture impossible: Is a directory (os error 21)", "Lecture impossible: Is a directory (os error 21)"],
    ["an Error object", new Error("Command load_bok not found"), "Command load_bok not found"],
  ])("%s", async (_label, thrown, text) => {
    setCommandChannel({ invoke: () => Promise.reject(thrown) });
    await expect(readTextFile("/x")).rejects.toBe(text);
  });

  it.each([
    ["invalid UTF-8", "Lecture impossible: stream did not contain valid UTF-8", "Lecture impossible de glossaire.org: stream did not contain valid UTF-8"],
    ["a system error", "Lecture impossible: Permission denied (os error 13)", "Lecture impossible de glossaire.org: Permission denied (os error 13)"],
    ["a text of the shell's own", "Command read_text_file not found", "glossaire.org: Command read_text_file not found"],
  ])("a book file's read failure names the file: %s", async (_label, thrown, text) => {
    setCommandChannel({ invoke: () => Promise.reject(thrown) });
    await expect(readBookFile("/home/a/roman/glossaire.org")).rejects.toBe(text);
  });

  it.each([
    ["the back end's refusal", "Fichier modifié entre-temps: /b/livre.org", true],
    ["the refusal as an Error", new Error("Fichier modifié entre-temps: /b/livre.org"), true],
    ["another write failure", "Écriture impossible: No space left on device (os error 28)", false],
    ["a text merely naming it", "livre.org: Fichier modifié entre-temps: /b/livre.org", false],
    ["nothing", undefined, false],
  ])("isChangedSinceRead on %s", (_label, error, expected) => {
    expect(isChangedSinceRead(error)).toBe(expected);
  });

  it("a conditional write refused by the back end is recognised by the caller", async () => {
    setCommandChannel({
      invoke: async () => {
        throw "Fichier modifié entre-temps: /b/livre.org";
      },
    });
    const refusal = await writeTextFile("/b/livre.org", "new", "old").catch((error: unknown) => error);
    expect(isChangedSinceRead(refusal)).toBe(true);
  });

  it("without any channel the call rejects instead of throwing synchronously", async () => {
    await expect(invoke("load_book", { path: "/b" })).rejects.toEqual(expect.any(String));
  });
});

describe("loadBook and the glossary starter", () => {
  it("creates the starter glossary, as a new file only, in a book without one and returns its path", async () => {
    const calls = fakeChannel({ load_book: () => project("/home/a/roman/", { glossaire: null }) });
    const opened = await loadBook("/home/a/roman/");
    expect(calls[1]).toEqual({
      name: "write_text_file",
      args: { path: "/home/a/roman//glossaire.org", content: GLOSSARY_STARTER, createNew: true },
    });
    expect(opened.files.glossaire).toBe("/home/a/roman//glossaire.org");
  });

  it("the starter is the 77-byte text a new book receives", () => {
    expect(GLOSSARY_STARTER).toBe(":PROPERTIES:\n:ID:       glossaire-auto\n:END:\n#+title: Glossaire\n\n* Glossaire\n");
    expect(new TextEncoder().encode(GLOSSARY_STARTER).length).toBe(77);
  });

  it("leaves a book with a glossary alone", async () => {
    const calls = fakeChannel({ load_book: () => project() });
    const opened = await loadBook("/home/a/roman");
    expect(calls.map((c) => c.name)).toEqual(["load_book"]);
    expect(opened.files.glossaire).toBe("/home/a/roman/glossaire.org");
  });

  it("fails the opening with the write's text when the glossary cannot be written", async () => {
    fakeChannel({
      load_book: () => project("/ro/book", { glossaire: "" }),
      write_text_file: () => {
        throw "Écriture impossible: Read-only file system (os error 30)";
      },
    });
    await expect(loadBook("/ro/book")).rejects.toBe("Écriture impossible: Read-only file system (os error 30)");
  });
});

describe("listImagesIn", () => {
  it("joins folders, skips failing ones, drops repeats and sorts by code unit", async () => {
    fakeChannel({
      list_images: ({ dir }) => {
        if (dir === "/b/missing") throw "Lecture du dossier: No such file or directory (os error 2)";
        if (dir === "/b/images") return ["/b/images/b.png", "/b/images/Cover.PNG"];
        return ["/b/images/b.png", "/b/inspirations/a.webp"];
      },
    });
    expect(await listImagesIn(["/b/missing", "/b/images", "/b/inspirations"])).toEqual([
      "/b/images/Cover.PNG",
      "/b/images/b.png",
      "/b/inspirations/a.webp",
    ]);
  });

  it("gives an empty list when every folder fails", async () => {
    setCommandChannel({ invoke: () => Promise.reject("Lecture du dossier: x") });
    expect(await listImagesIn(["/a", "/b"])).toEqual([]);
  });
});

describe("importImage", () => {
  const bytes = (...values: number[]) => new Uint8Array(values);

  it.each([
    ["a file under the book", "/home/a/roman", "/home/a/roman/inspirations/x.png", "inspirations/x.png"],
    ["a book path given with a trailing slash", "/home/a/roman//", "/home/a/roman/images/sub/y.jpg", "images/sub/y.jpg"],
  ])("keeps %s where it is and copies nothing", async (_label, bookPath, file, expected) => {
    const calls = fakeChannel();
    expect(await importImage(project(bookPath), file)).toBe(expected);
    expect(calls).toEqual([]);
  });

  it("does not take a sibling folder sharing the book's name as a prefix for the book", async () => {
    const calls = fakeChannel({ read_binary_file: ({ path }) => missing(path as string) });
    expect(await importImage(project("/home/a/roman"), "/home/a/roman-2/p.png")).toBe("images/p.png");
    expect(calls.at(-1)).toEqual({ name: "copy_file", args: { source: "/home/a/roman-2/p.png", dest: "/home/a/roman/images/p.png" } });
  });

  it.each([
    ["a slash path", "/tmp/photos/cover.jpg", "images/cover.jpg"],
    ["a backslash path", "C:\\Users\\a\\chat.webp", "images/chat.webp"],
    ["a path without a file name", "/tmp/photos/", "images/image"],
  ])("copies %s from elsewhere into the images folder", async (_label, file, expected) => {
    const calls = fakeChannel({ read_binary_file: ({ path }) => missing(path as string) });
    expect(await importImage(project(), file)).toBe(expected);
    expect(calls.filter((c) => c.name === "copy_file")).toEqual([
      { name: "copy_file", args: { source: file, dest: `/home/a/roman/${expected}` } },
    ]);
  });

  it("returns the absolute target when the images folder lies outside the book", async () => {
    fakeChannel({ read_binary_file: ({ path }) => missing(path as string) });
    const book = { ...project(), images_dir: "/shared/images" };
    expect(await importImage(book, "/tmp/a.png")).toBe("/shared/images/a.png");
  });

  it("reuses an identical image already in the images folder without copying", async () => {
    const calls = fakeChannel({ read_binary_file: () => bytes(1, 2, 3) });
    expect(await importImage(project(), "/tmp/a.png")).toBe("images/a.png");
    expect(calls.some((c) => c.name === "copy_file")).toBe(false);
  });

  it("never replaces a different image of the same name: it takes the first free numbered name", async () => {
    const disk: Record<string, Uint8Array> = {
      "/tmp/a.png": bytes(9, 9),
      "/home/a/roman/images/a.png": bytes(1),
      "/home/a/roman/images/a_2.png": bytes(2),
    };
    const calls = fakeChannel({
      read_binary_file: ({ path }) => disk[path as string] ?? missing(path as string),
    });
    expect(await importImage(project(), "/tmp/a.png")).toBe("images/a_3.png");
    expect(calls.filter((c) => c.name === "copy_file")).toEqual([
      { name: "copy_file", args: { source: "/tmp/a.png", dest: "/home/a/roman/images/a_3.png" } },
    ]);
  });

  it("finds an identical copy under a numbered name instead of copying again", async () => {
    const disk: Record<string, Uint8Array> = {
      "/tmp/a.png": bytes(7),
      "/home/a/roman/images/a.png": bytes(1),
      "/home/a/roman/images/a_2.png": bytes(7),
    };
    const calls = fakeChannel({ read_binary_file: ({ path }) => disk[path as string] ?? missing(path as string) });
    expect(await importImage(project(), "/tmp/a.png")).toBe("images/a_2.png");
    expect(calls.some((c) => c.name === "copy_file")).toBe(false);
  });

  it("treats a name it cannot read (not missing) as taken", async () => {
    fakeChannel({
      read_binary_file: ({ path }) => {
        if (path === "/home/a/roman/images/notes") throw "Lecture impossible: Permission denied (os error 13)";
        return missing(path as string);
      },
    });
    expect(await importImage(project(), "/tmp/notes")).toBe("images/notes_2");
  });

  it("rejects with the copy's text when the copy fails", async () => {
    fakeChannel({
      read_binary_file: ({ path }) => missing(path as string),
      copy_file: () => {
        throw "Fichier source introuvable: /tmp/gone.png";
      },
    });
    await expect(importImage(project(), "/tmp/gone.png")).rejects.toBe("Fichier source introuvable: /tmp/gone.png");
  });
});

describe("appendSuiviLine", () => {
  const stats = { mots: 1200, chapitres: 3, sousChapitres: 5, personnages: 4, intrigues: 2, motsPersonnages: 310 };

  it.each([
    ["the book's log", project(), "/home/a/roman/suivi_livre.csv"],
    ["a new log beside the book when it has none", project("/home/a/roman", { suivi: null }), "/home/a/roman/suivi_livre.csv"],
  ])("writes one row in the header's column order to %s", async (_label, book, path) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2024-05-01T08:30:00.000Z"));
    const calls = fakeChannel();
    await appendSuiviLine(book, stats);
    expect(calls).toEqual([
      { name: "append_suivi_line", args: { path, line: "2024-05-01T08:30:00.000Z;1200;3;4;2;5;310" } },
    ]);
  });
});

describe("small helpers", () => {
  it.each([
    ["/home/a/roman/images/cover.png", "velmora-file://localhost/home/a/roman/images/cover.png"],
    ["/home/a/Mon roman/é#1?.png", "velmora-file://localhost/home/a/Mon%20roman/%C3%A9%231%3F.png"],
    ["/x/100%/a b", "velmora-file://localhost/x/100%25/a%20b"],
  ])("localFileUrl(%s)", (path, url) => {
    expect(localFileUrl(path)).toBe(url);
  });

  it("bibliographyPath names references.bib in the book folder", () => {
    expect(bibliographyPath("/home/a/roman")).toBe("/home/a/roman/references.bib");
  });

  it.each([
    ["an ArrayBuffer", () => new Uint8Array([1, 2, 3]).buffer],
    ["a byte view", () => new Uint8Array([1, 2, 3])],
  ])("readBinaryFile gives bytes for %s", async (_label, answer) => {
    fakeChannel({ read_binary_file: answer });
    expect(Array.from(await readBinaryFile("/a.png"))).toEqual([1, 2, 3]);
  });

  it.each([
    ["/one/path", "/one/path"],
    [["/a", "/b"], null],
    [null, null],
  ])("singlePath(%j)", (answer, expected) => {
    expect(singlePath(answer as string | string[] | null)).toBe(expected);
  });
});

beforeEach(() => {
  setCommandChannel(null);
});
