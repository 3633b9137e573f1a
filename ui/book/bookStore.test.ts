import { ChangeSet } from "@codemirror/state";
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../platform/commands";
import { loadRecentPaths } from "../platform/recentBooks";
import { subscribeToasts, type ToastKind } from "../platform/toasts";
import { BookStore, GO_TO_LINE_FACTOR, TEXT_HEAD_LENGTH } from "./bookStore";
import { indexHeadings, replaceRange, scopeRange } from "./chapterScope";
import { applyChanges } from "./edits/textChanges";
import { BOOK_META_TEMPLATE } from "./org";
import { FakeBookChannel, readOf, writeOf } from "./testing/fakeBookChannel";

const ROOT = "/livres/roman";
const LIVRE = `${ROOT}/livre.org`;
const NOTES = `${ROOT}/notes_intention.org`;
const PERSONNAGES = `${ROOT}/personnages.org`;
const GLOSSAIRE = `${ROOT}/glossaire.org`;
const META = `${ROOT}/book_meta.org`;
const SUIVI = `${ROOT}/suivi_livre.csv`;

// Line numbers:      0               1             2               3              4
const MANUSCRIPT = [
  "#+title: Roman",
  "* Partie un",
  "** Chapitre 1",
  "Il pleuvait.",
  "** Chapitre 2",
  "Elle attendait.", // 5
  "* Partie deux", // 6
  "** Chapitre 3", // 7
  "Fin.", // 8
].join("\n");

const BOOK = {
  "livre.org": MANUSCRIPT,
  "intrigues.org": "* Intrigues\n** Vengeance\n",
  "personnages.org": "* Personnages\n** Alice\n- Rôle: héroïne\n",
  "notes_intention.org": "Notes.",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
  "suivi_livre.csv": "# date;mots;chapitres;personnages;intrigues;sous_chapitres;mots_personnages\n",
};

interface SeenToast {
  text: string;
  kind: ToastKind;
}

let channel: FakeBookChannel;
let store: BookStore;
let toasts: SeenToast[];
let stopToasts: () => void;

function recordToasts(): () => void {
  // Notices still on screen from an earlier test are not this test's.
  let seenIds: Set<number> | null = null;
  return subscribeToasts((list) => {
    if (seenIds === null) {
      seenIds = new Set(list.map((toast) => toast.id));
      return;
    }
    for (const toast of list) {
      if (seenIds.has(toast.id)) continue;
      seenIds.add(toast.id);
      toasts.push({ text: toast.text, kind: toast.kind });
    }
  });
}

async function openBook(files: Record<string, string> = BOOK): Promise<void> {
  channel.book(ROOT, files);
  await store.openProject(ROOT);
}

/** Lets every timer due within `ms` fire, with the promises they start. */
async function elapse(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-14T10:00:00"));
  localStorage.clear();
  channel = new FakeBookChannel().install();
  store = new BookStore();
  toasts = [];
  stopToasts = recordToasts();
});

afterEach(() => {
  stopToasts();
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("opening a book", () => {
  it("reads the six files, scopes the manuscript and puts the book first in the recent books", async () => {
    await openBook();
    const state = store.getState();
    expect(state.project?.path).toBe(ROOT);
    expect(state.bookLoading).toBe(false);
    expect(state.texts.get(LIVRE)).toBe(MANUSCRIPT);
    // The six Org files and the settings file, which is held and watched like them.
    expect([...state.texts.keys()]).toHaveLength(7);
    expect(store.scopedHeadingLine()).toBe(1);
    expect(state.bookMetaContent).toBe("* Objectifs\n");
    expect(loadRecentPaths()[0]).toBe(ROOT);
    expect(channel.callsOf("write_text_file")).toEqual([]);
    expect(toasts).toEqual([]);
  });

  it("starts another book with the caret at its top, whether the one before was closed first or not", async () => {
    await openBook();
    store.setCursorLine(20);
    channel.book("/livres/autre", BOOK);
    await store.openProject("/livres/autre");
    expect(store.getState().cursorLine).toBe(0);

    store.setCursorLine(12);
    await store.closeProject();
    await store.openProject(ROOT);
    expect(store.getState().cursorLine).toBe(0);
  });

  it("repairs malformed heading tags in every file, writes them back and shows one toast with the total", async () => {
    await openBook({
      ...BOOK,
      "livre.org": "* Partie : title:\n** Scène :a: b:\n",
      "notes_intention.org": "* Idée :x:  \n",
    });
    expect(channel.files.get(LIVRE)).toBe("* Partie :title:\n** Scène :a: :b:\n");
    expect(channel.files.get(NOTES)).toBe("* Idée :x:\n");
    expect(channel.callsOf("write_text_file").map((call) => call.args.path)).toEqual([LIVRE, NOTES]);
    expect(toasts).toHaveLength(1);
    expect(toasts[0].kind).toBe("info");
    expect(toasts[0].text).toMatch(/^3 /);
  });

  it("creates book_meta.org from its template only when it is missing, never over an unreadable one", async () => {
    const { "book_meta.org": _meta, ...withoutMeta } = BOOK;
    await openBook(withoutMeta);
    expect(channel.files.get(META)).toBe(BOOK_META_TEMPLATE);
    expect(store.getState().bookMetaContent).toBe(BOOK_META_TEMPLATE);

    await store.closeProject();
    channel.fail(readOf(META), "Lecture impossible: stream did not contain valid UTF-8");
    channel.files.set(META, "garbled");
    await store.openProject(ROOT);
    expect(toasts.at(-1)).toEqual({ text: "Lecture impossible de book_meta.org: stream did not contain valid UTF-8", kind: "error" });
    store.saveBookMeta("* Objectifs\n- mots: 1000\n");
    await elapse(5000);
    expect(channel.files.get(META)).toBe("garbled");
    expect(channel.writesTo(META)).toHaveLength(1); // the template write of the first opening only
  });

  it("returns to no book with the read error naming the file when a file cannot be read, and writes nothing", async () => {
    // The settings file is missing too: its starter is not made for a book that does not open.
    const { "book_meta.org": _meta, ...withoutMeta } = BOOK;
    channel.fail(readOf(PERSONNAGES), "Lecture impossible: Permission denied (os error 13)");
    await expect(openBook(withoutMeta)).rejects.toBe("Lecture impossible de personnages.org: Permission denied (os error 13)");
    expect(store.getState().project).toBeNull();
    expect(store.getState().bookLoading).toBe(false);
    store.setContent("rien");
    store.setFileContent("personnages", "écrasé");
    await elapse(10_000);
    expect(channel.callsOf("write_text_file")).toEqual([]);
    expect(loadRecentPaths()).toEqual([]);
  });

  it("keeps the book read-only until the opening has finished", async () => {
    channel.book(ROOT, BOOK);
    const release = channel.hold((call) => call.name === "book_has_git");
    const opening = store.openProject(ROOT);
    await elapse(0);
    expect(store.getState().bookLoading).toBe(true);
    expect(store.getState().texts.get(LIVRE)).toBe(MANUSCRIPT);
    store.setContent("trop tôt");
    // The editor learns that no revision holds its text, so it takes the book's back.
    expect(store.setEditorContent("trop tôt aussi")).toBe(-1);
    release();
    await opening;
    await elapse(5000);
    expect(channel.writesTo(LIVRE)).toEqual([]);
    expect(store.content()).toBe(MANUSCRIPT);
  });

  it.each([
    { name: "a view picked while the book loads is kept", pick: (s: BookStore) => s.setCurrentView("characters"), file: "livre", view: "characters" },
    { name: "a file picked while the book loads is kept", pick: (s: BookStore) => s.setCurrentFile("intrigues"), file: "intrigues", view: "editor" },
    { name: "without a choice the book opens on the manuscript", pick: () => undefined, file: "livre", view: "editor" },
  ])("$name", async ({ pick, file, view }) => {
    channel.book(ROOT, BOOK);
    store.setCurrentView("settings");
    const release = channel.hold((call) => call.name === "book_has_git");
    const opening = store.openProject(ROOT);
    await elapse(0);
    expect(store.getState().bookLoading).toBe(true);
    pick(store);
    release();
    await opening;
    expect(store.getState()).toMatchObject({ currentFile: file, currentView: view, bookLoading: false });
  });

  it("rejects with the loader's text and changes nothing when the folder is no book", async () => {
    await expect(store.openProject("/nulle/part")).rejects.toBe("livre.org introuvable dans ce dossier.");
    expect(store.getState()).toMatchObject({ project: null, bookLoading: false });
  });

  it("fills the git history: synchronised when the book has a repository but no history file", async () => {
    channel.hasGit = true;
    channel.gitRows = [{ date: "2026-03-01T10:00:00+01:00", commit: "abc", mots: 10, ajouts: 2, suppressions: 0 }];
    await openBook();
    expect(store.getState().gitSuiviEntries).toEqual(channel.gitRows);
    expect(store.getState().project?.files.suivi_git).toBe(`${ROOT}/suivi_git.csv`);

    await store.closeProject();
    channel.files.delete(`${ROOT}/suivi_git.csv`);
    channel.files.set(`${ROOT}/suivi_git.csv`, "# date;commit;mots;ajouts;suppressions\n2026-03-02T10:00:00Z;def;20;1;1\n");
    await store.openProject(ROOT);
    expect(channel.callsOf("sync_git_suivi")).toHaveLength(1);
    expect(store.getState().gitSuiviEntries.map((row) => row.commit)).toEqual(["def"]);
  });
});

describe("a book file that leads out of the book's folder", () => {
  const GLOSSAIRE = `${ROOT}/glossaire.org`;
  it.each([
    { answer: false, written: false },
    { answer: true, written: true },
  ])("is written through only after the author's yes (yes: $answer)", async ({ answer, written }) => {
    channel.linksOut = [{ file: "glossaire.org", path: GLOSSAIRE, target: "/home/auteur/.profile" }];
    channel.askAnswer = answer;
    // Malformed tags are not repaired through a link the author refused.
    await openBook({ ...BOOK, "glossaire.org": "* Glossaire :a: b:\n" });
    const question = channel.callsOf("plugin:dialog|ask");
    expect(question).toHaveLength(1);
    expect(String(question[0].args.message)).toContain("glossaire.org → /home/auteur/.profile");

    store.setFileContent("glossaire", "* Glossaire\n** Ombre\n");
    await elapse(5000);
    const reason =
      "glossaire.org is read-only: it is a link leading out of the book folder, to /home/auteur/.profile, and writing through it was not allowed when the book was opened.";
    if (written) {
      expect(channel.writesTo(GLOSSAIRE).at(-1)).toBe("* Glossaire\n** Ombre\n");
      expect(channel.callsOf("write_text_file").every((call) => call.args.path !== GLOSSAIRE || call.args.throughLinkOut === true)).toBe(true);
      // "Out" is judged against the book's folder, which every write names.
      expect(channel.callsOf("write_text_file").every((call) => call.args.bookFolder === ROOT)).toBe(true);
      expect(store.getState().readOnlyFiles.size).toBe(0);
    } else {
      expect(channel.writesTo(GLOSSAIRE)).toEqual([]);
      expect(store.getState().readOnlyFiles.get(GLOSSAIRE)).toBe(reason);
      expect(store.getState().texts.get(GLOSSAIRE)).toBe("* Glossaire :a: b:\n");
      expect(toasts).toContainEqual({ text: reason, kind: "error" });
    }
  });
});

describe("what a received book reaches outside its folder", () => {
  const GLOSS_A = "/dehors/glossA.org";
  const GLOSS_B = "/dehors/glossB.org";

  it.each([{ again: false }, { again: true }])(
    "a yes to write through a link holds for the place it named: pointed elsewhere, it is asked about again (yes again: $again)",
    async ({ again }) => {
      channel.files.set(GLOSS_A, "* Glossaire\n");
      channel.files.set(GLOSS_B, "* Autre\n");
      channel.linksOut = [{ file: "glossaire.org", path: GLOSSAIRE, target: GLOSS_A }];
      await openBook();
      store.setFileContent("glossaire", "* Glossaire\n** Ombre\n");
      await elapse(5000);
      expect(channel.files.get(GLOSS_A)).toBe("* Glossaire\n** Ombre\n");

      // Another program points the link at another file; the author types on.
      channel.linksOut = [{ file: "glossaire.org", path: GLOSSAIRE, target: GLOSS_B }];
      channel.askAnswer = again;
      store.setFileContent("glossaire", "* Glossaire\n** Ombre\n** Lueur\n");
      await elapse(5000);

      const questions = channel.callsOf("plugin:dialog|ask").map((call) => String(call.args.message));
      expect(questions).toHaveLength(2);
      expect(questions[1]).toBe(
        `glossaire.org no longer leads to ${GLOSS_A}, where writing was allowed, but to ${GLOSS_B}.\n\nWrite to this new place? Otherwise this file stays read-only.`,
      );
      // Nothing goes to the place allowed first once the link leads elsewhere.
      expect(channel.files.get(GLOSS_A)).toBe("* Glossaire\n** Ombre\n");
      if (again) {
        expect(channel.files.get(GLOSS_B)).toContain("** Lueur");
        expect(store.getState().readOnlyFiles.size).toBe(0);
      } else {
        expect(channel.files.get(GLOSS_B)).toBe("* Autre\n");
        expect(store.getState().readOnlyFiles.get(GLOSSAIRE)).toBe(
          `glossaire.org is read-only: the link now leads to ${GLOSS_B}, and writing there was not allowed.`,
        );
        // Asked once: the edit is kept, unwritten, not asked about at every autosave.
        await elapse(10_000);
        expect(channel.callsOf("plugin:dialog|ask")).toHaveLength(2);
      }
    },
  );

  it.each([{ answer: false }, { answer: true }])(
    "the opening question names translations, pictures and a repository outside the book, read only after a yes (yes: $answer)",
    async ({ answer }) => {
      const EN = `${ROOT}/i18n/livre.en.org`;
      channel.files.set("/ailleurs/livre.en.org", "#+TRAD_LANG: en\n* Outside text\n");
      channel.linksOut = [
        { file: "i18n/livre.en.org", path: EN, target: "/ailleurs/livre.en.org", kind: "translation" },
        { file: "inspirations/carte.png", path: `${ROOT}/inspirations/carte.png`, target: "/ailleurs/carte.png", kind: "picture" },
        { file: ".git", path: `${ROOT}/.git`, target: "/ailleurs/depot/.git", kind: "repository" },
      ];
      channel.hasGit = true;
      channel.askAnswer = answer;
      await openBook({
        ...BOOK,
        "i18n/livre.en.org": "",
        "i18n/livre.es.org": "#+TRAD_LANG: es\n",
        "personnages.org": "* Personnages\n** Alice\n- image: /home/auteur/photo.png\n- inspirations: ../../secret.jpg, inspirations/ici.png\n",
        "livre.org": "* Chapitre\n[[file:/etc/vue.png]]\nIci [[images/plan.png]].\n",
      });

      const question = channel.callsOf("plugin:dialog|ask");
      expect(question).toHaveLength(1);
      expect(String(question[0].args.message).split("\n").slice(0, 10)).toEqual([
        "This book leads out of its folder:",
        "Translations, symbolic links:",
        `i18n/livre.en.org → /ailleurs/livre.en.org`,
        "Images outside the book:",
        `inspirations/carte.png → /ailleurs/carte.png`,
        "/home/auteur/photo.png → /home/auteur/photo.png",
        "../../secret.jpg → /secret.jpg",
        "/etc/vue.png → /etc/vue.png",
        "Git repository outside the book:",
        ".git → /ailleurs/depot/.git",
      ]);
      // The answer about the repository reaches the history commands as the place the question
      // named, at opening and when the author asks for the history again; whether the book has
      // a repository is asked with nothing else.
      const allowedRepositories = () => channel.callsOf("sync_git_suivi").map((call) => call.args.allowedRepository);
      const allowed = answer ? "/ailleurs/depot/.git" : undefined;
      expect(allowedRepositories()).toEqual([allowed]);
      expect(channel.callsOf("book_has_git").map((call) => call.args)).toEqual([{ bookPath: ROOT }]);
      await store.syncGitSuiviFromRepo();
      expect(allowedRepositories()).toEqual([allowed, allowed]);

      const readsOfEnglish = () => channel.calls.filter((call) => call.name === "read_text_file" && call.args.path === EN).length;
      await store.refreshEditTranslations();
      await store.setEditLang("en");
      expect(store.getState().editTranslations).toEqual(answer ? ["en", "es"] : ["es"]);
      if (answer) {
        expect(store.getState().texts.get(EN)).toBe("#+TRAD_LANG: en\n* Outside text\n");
      } else {
        expect(readsOfEnglish()).toBe(0);
        expect(store.getState().texts.has(EN)).toBe(false);
        const reason =
          "i18n/livre.en.org is not read: it is a link leading out of the book folder, to /ailleurs/livre.en.org, and reading it was not allowed when the book was opened.";
        expect(store.getState().readOnlyFiles.get(EN)).toBe(reason);
        expect(toasts).toContainEqual({ text: reason, kind: "error" });
      }
    },
  );
});

describe("autosave", () => {
  it("writes a file once per pause in its editing, with its newest text", async () => {
    await openBook();
    store.setContent("a");
    await elapse(300);
    store.setContent("ab");
    await elapse(300);
    store.setContent("abc");
    await elapse(1499);
    expect(channel.writesTo(LIVRE)).toEqual([]);
    expect(store.getState().isDirty).toBe(true);
    await elapse(1);
    expect(channel.writesTo(LIVRE)).toEqual(["abc"]);
    expect(store.getState().isDirty).toBe(false);
  });

  it("leaves everything alone when the text does not change", async () => {
    await openBook();
    store.setContent(MANUSCRIPT);
    await elapse(5000);
    expect(store.getState()).toMatchObject({ isDirty: false, canUndo: false });
    expect(channel.callsOf("write_text_file")).toEqual([]);
  });

  it("shows a failed autosave, keeps the file dirty and tries again until it is written", async () => {
    await openBook();
    channel.fail(writeOf(LIVRE), "Écriture impossible: No space left on device (os error 28)", 2);
    store.setContent("texte précieux");
    await elapse(1500);
    expect(toasts).toEqual([{ text: "Écriture impossible: No space left on device (os error 28)", kind: "error" }]);
    expect(store.getState().isDirty).toBe(true);
    await elapse(60_000);
    expect(channel.files.get(LIVRE)).toBe("texte précieux");
    expect(store.getState().isDirty).toBe(false);
    expect(toasts).toHaveLength(2);
  });

  it("keeps dirtiness per file: writing one file does not make another one clean", async () => {
    await openBook();
    channel.fail(writeOf(LIVRE), "Écriture impossible: Permission denied (os error 13)", 1);
    store.setContent("chapitre modifié");
    store.setFileContent("notes_intention", "notes modifiées");
    await elapse(1500);
    expect(channel.files.get(NOTES)).toBe("notes modifiées");
    expect(store.getState().isDirty).toBe(true);
    await store.saveCurrent();
    expect(channel.files.get(LIVRE)).toBe("chapitre modifié");
    expect(store.getState().isDirty).toBe(false);
  });

  it("rejects a failed manual save with the command's text and keeps the edit pending", async () => {
    await openBook();
    store.setContent("à garder");
    channel.fail(writeOf(LIVRE), "Écriture impossible: Read-only file system (os error 30)");
    await expect(store.saveCurrent()).rejects.toBe("Écriture impossible: Read-only file system (os error 30)");
    expect(store.getState().isDirty).toBe(true);
    await elapse(10_000);
    expect(channel.files.get(LIVRE)).toBe("à garder");
  });

  it("writes book_meta.org 800 ms after the last change, to the book it was changed for", async () => {
    await openBook();
    store.saveBookMeta("v1");
    await elapse(500);
    store.saveBookMeta("v2");
    await elapse(799);
    expect(channel.writesTo(META)).toEqual([]);
    await elapse(1);
    expect(channel.writesTo(META)).toEqual(["v2"]);

    store.saveBookMeta("v3");
    await store.closeProject();
    channel.book("/livres/autre", BOOK);
    await store.openProject("/livres/autre");
    await elapse(5000);
    expect(channel.files.get(META)).toBe("v3");
    expect(channel.files.get("/livres/autre/book_meta.org")).toBe("* Objectifs\n");
  });

  it("does nothing for book_meta.org before a book is open", async () => {
    store.saveBookMeta("rien");
    await elapse(5000);
    expect(channel.calls).toEqual([]);
  });
});

describe("no edit is ever lost", () => {
  it("writes pending edits before closing the book", async () => {
    await openBook();
    store.setContent("dernière phrase");
    store.setFileContent("notes_intention", "dernière note");
    store.saveBookMeta("* Objectifs\n- mots: 5\n");
    expect(await store.closeProject()).toBe(true);
    expect(channel.files.get(LIVRE)).toBe("dernière phrase");
    expect(channel.files.get(NOTES)).toBe("dernière note");
    expect(channel.files.get(META)).toBe("* Objectifs\n- mots: 5\n");
    expect(store.getState()).toMatchObject({ project: null, isDirty: false, bookMetaPath: null });
  });

  it("takes an editor's held edit into the file it was typed in before switching file, chapter or undoing, and before a flush", async () => {
    await openBook();
    let held: string | null = null;
    const remove = store.addEditFlusher(() => {
      if (held === null) return;
      store.setEditorContent(held);
      held = null;
    });
    const chapter = store.scopeRange()!;
    held = store.chapterText(chapter).replace("Il pleuvait.", "Il neigeait.");
    store.setCurrentFile("notes_intention");
    expect(store.getFileContent("livre")).toContain("Il neigeait.");
    expect(store.getFileContent("notes_intention")).toBe("Notes.");

    store.setCurrentFile("livre");
    held = store.chapterText(store.scopeRange()!).replace("Il neigeait.", "Il ventait.");
    store.setScopedHeadingLine(7);
    expect(store.getFileContent("livre")).toContain("** Chapitre 1\nIl ventait.");

    held = store.chapterText(store.scopeRange()!).replace("Fin.", "Fin du livre.");
    await store.flushPendingWrites();
    expect(channel.files.get(LIVRE)).toContain("Il ventait.");
    expect(channel.files.get(LIVRE)).toContain("Fin du livre.");

    await elapse(1100);
    held = store.chapterText(store.scopeRange()!).replace("Fin du livre.", "Fin, vraiment.");
    store.undo();
    // The held edit became its own step, which the undo took back.
    expect(store.getFileContent("livre")).toContain("Fin du livre.");

    // Closing the book with nothing else pending still takes it.
    await store.flushPendingWrites();
    held = store.chapterText(store.scopeRange()!).replace("Fin du livre.", "Fin, enfin.");
    expect(await store.closeProject()).toBe(true);
    expect(channel.files.get(LIVRE)).toContain("Fin, enfin.");
    remove();
  });

  it("takes the preview's held typing in before an outside edit of its line, keeps it, and quotes the other program's line", async () => {
    await openBook();
    await elapse(3000);
    let held: string | null = store.chapterText(store.scopeRange()!).replace("Il pleuvait.", "Il pleuvait. Ajout AAA1.");
    const remove = store.addEditFlusher(() => {
      if (held === null) return;
      store.setEditorContent(held);
      held = null;
    });
    channel.files.set(LIVRE, MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. OUT1").replace("Fin.", "Fin. OUT2"));
    await elapse(1000);
    expect(store.content()).toContain("Il pleuvait. Ajout AAA1.\n");
    expect(store.content()).toContain("Fin. OUT2");
    expect(toasts).toEqual([{ kind: "error", text: expect.stringContaining("“Il pleuvait. OUT1”") }]);
    await elapse(1500);
    expect(channel.files.get(LIVRE)).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. Ajout AAA1.").replace("Fin.", "Fin. OUT2"));
    remove();
  });

  it("carries a keystroke the editor made on a text older than the book's over the newer one, never reverting it", async () => {
    await openBook();
    store.setScopedHeadingLine(null);
    const shown = store.content();
    const revision = store.revisionOf(LIVRE);
    channel.files.set(LIVRE, MANUSCRIPT.replace("Fin.", "Fin, écrit ailleurs."));
    await elapse(4000);
    expect(store.content()).toContain("Fin, écrit ailleurs.");
    // The editor had not been told yet: it types on the text it shows.
    const at = shown.indexOf("Il pleuvait.") + "Il pleuvait.".length;
    const typed = ChangeSet.of([{ from: at, insert: " Le vent." }], shown.length);
    const made = { revision, before: shown };
    store.setEditorContent(applyChanges(typed, shown), at, typed, made);
    expect(made).toMatchObject({ carried: true });
    expect(store.content()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. Le vent.").replace("Fin.", "Fin, écrit ailleurs."));
    await elapse(1500);
    expect(channel.files.get(LIVRE)).toBe(store.content());
  });

  it("keeps the book open when a pending write fails while closing", async () => {
    await openBook();
    store.setContent("pas encore écrit");
    channel.fail(writeOf(LIVRE), "Écriture impossible: Input/output error (os error 5)");
    expect(await store.closeProject()).toBe(false);
    expect(store.getState().project?.path).toBe(ROOT);
    expect(store.content()).toBe("pas encore écrit");
    expect(toasts.at(-1)?.kind).toBe("error");
  });

  it("waits for a write already in flight before it reports the flush done", async () => {
    await openBook();
    const release = channel.hold(writeOf(LIVRE));
    store.setContent("en vol");
    await elapse(1500);
    let flushed = false;
    const flush = store.flushPendingWrites().then(() => {
      flushed = true;
    });
    await elapse(0);
    expect(flushed).toBe(false);
    release();
    await flush;
    expect(channel.files.get(LIVRE)).toBe("en vol");
  });

  it("discards pending writes only when asked to, as after an encryption that removed the folder", async () => {
    await openBook();
    await store.flushPendingWrites();
    store.setContent("jamais réécrit");
    store.saveBookMeta("non plus");
    channel.files.clear();
    expect(await store.closeProject({ discardPendingWrites: true })).toBe(true);
    await elapse(10_000);
    expect(channel.files.size).toBe(0);
  });
});

describe("a pending write never puts an older text over a newer one", () => {
  it("drops the pending autosave of a file that is read again", async () => {
    await openBook();
    store.setContent("brouillon abandonné");
    channel.files.set(LIVRE, "version du disque");
    await store.reloadFile();
    await elapse(5000);
    expect(channel.files.get(LIVRE)).toBe("version du disque");
    expect(store.content()).toBe("version du disque");
    expect(store.getState().isDirty).toBe(false);
  });

  it("drops the pending autosave of the characters file when it is written at once", async () => {
    await openBook();
    store.setFileContent("personnages", "ancienne fiche");
    await store.updatePersonnagesContent("nouvelle fiche");
    await elapse(5000);
    expect(channel.writesTo(PERSONNAGES)).toEqual(["nouvelle fiche"]);
    expect(store.getFileContent("personnages")).toBe("nouvelle fiche");
  });

  it.each([
    { choice: "mine" as const, disk: "mes notes" },
    { choice: "theirs" as const, disk: "notes changées ailleurs" },
  ])("takes outside changes in at once, and holds a view's change of the very same lines until the author keeps $choice", async ({ choice, disk }) => {
    await openBook();
    await elapse(3000);
    store.setFileContent("notes_intention", "mes notes");
    channel.files.set(LIVRE, "manuscrit changé ailleurs");
    channel.files.set(NOTES, "notes changées ailleurs");
    await elapse(1000); // the watch looks at the disk while the notes' write is still pending
    expect(store.content()).toBe("manuscrit changé ailleurs");
    // The notes show the file's text; the author's is held, with both texts, and nothing is written.
    expect(store.getFileContent("notes_intention")).toBe("notes changées ailleurs");
    expect(store.getState().heldChanges).toMatchObject([{ path: NOTES, mine: ["mes notes"], theirs: ["notes changées ailleurs"] }]);
    // One message per event: the manuscript's reload; the held change is the question itself.
    expect(toasts).toEqual([{ kind: "info", text: expect.stringContaining("Book changed outside") }]);
    await elapse(5000);
    expect(channel.writesTo(NOTES)).toEqual([]);
    // Closing the book asks first, naming the file.
    expect(await store.closeProject()).toBe(false);
    expect(store.getState().closing).toEqual({ what: "book", files: ["Intent notes"], canWait: false });
    store.answerClosing(false);
    store.resolveHeldChange(store.getState().heldChanges[0].id, choice);
    await elapse(0);
    expect(channel.files.get(NOTES)).toBe(disk);
    expect(store.getState().heldChanges).toEqual([]);
    expect(await store.closeProject()).toBe(true);
  });

  it("redraws the question with the file's newer lines when the held lines change once more while it stands", async () => {
    await openBook({ ...BOOK, "notes_intention.org": "* Notes\nRelire. A8\nFin" });
    await elapse(3000);
    store.setFileContent("notes_intention", "* Notes\nRelire. A8 A198\nFin");
    channel.files.set(NOTES, "* Notes\nRelire. A8 O91\nFin");
    await elapse(1000);
    expect(store.getState().heldChanges).toMatchObject([{ mine: ["Relire. A8 A198"], theirs: ["Relire. A8 O91"] }]);
    const { id } = store.getState().heldChanges[0];
    // Another program changes those lines again, and adds one above them, before the answer.
    channel.files.set(NOTES, "Ajout\n* Notes\nRelire. A8 O91 O471\nFin");
    await elapse(4500);
    expect(channel.files.get(NOTES)).toBe("Ajout\n* Notes\nRelire. A8 O91 O471\nFin");
    expect(store.getState().heldChanges).toMatchObject([{ id, mine: ["Relire. A8 A198"], theirs: ["Relire. A8 O91 O471"] }]);
    store.resolveHeldChange(id, "mine");
    await elapse(0);
    expect(channel.files.get(NOTES)).toBe("Ajout\n* Notes\nRelire. A8 A198\nFin");
    expect(store.getState().heldChanges).toEqual([]);
  });

  it("puts a record another program deleted while the question stood back whole where it stood", async () => {
    const glossary = (amer: string | null) =>
      ["* Glossaire", "** Brume", "   Vapeur.", ...(amer === null ? [] : ["** Amer", `   ${amer}`]), "** Jusant", "   Marée.", ""].join("\n");
    await openBook({ ...BOOK, "glossaire.org": glossary("Repère côtier.") });
    await elapse(3000);
    store.setFileContent("glossaire", glossary("Repère du large."));
    channel.files.set(GLOSSAIRE, glossary("Amer côtier."));
    await elapse(1000);
    expect(store.getState().heldChanges).toMatchObject([{ mine: ["   Repère du large."], theirs: ["   Amer côtier."], gone: null }]);
    channel.files.set(GLOSSAIRE, glossary(null));
    await elapse(4500);
    expect(store.getState().heldChanges).toMatchObject([{ mine: ["** Amer", "   Repère du large."], theirs: [], gone: "** Amer" }]);
    store.resolveHeldChange(store.getState().heldChanges[0].id, "mine");
    await elapse(0);
    expect(channel.files.get(GLOSSAIRE)).toBe(glossary("Repère du large."));
    expect(store.getState().heldChanges).toEqual([]);
  });

  describe("a write lands the author's change on the file's latest text", () => {
    const BASE = ["* Idées", "une", "deux", "trois", "quatre", ""].join("\n");
    const cases: { name: string; mine: string; theirs: string; typed: boolean; disk: string; shown: string; held?: number }[] = [
      {
        name: "changes of other lines are both kept",
        mine: BASE.replace("une", "une, revue"),
        theirs: BASE.replace("quatre", "quatre, d'ailleurs"),
        typed: false,
        disk: BASE.replace("une", "une, revue").replace("quatre", "quatre, d'ailleurs"),
        shown: BASE.replace("une", "une, revue").replace("quatre", "quatre, d'ailleurs"),
      },
      {
        name: "a view's change of the very line changed on disk is held, the disk kept, its other change written",
        mine: BASE.replace("deux", "deux (vue)").replace("quatre", "quatre (vue)"),
        theirs: BASE.replace("deux", "deux (ailleurs)"),
        typed: false,
        disk: BASE.replace("deux", "deux (ailleurs)").replace("quatre", "quatre (vue)"),
        shown: BASE.replace("deux", "deux (ailleurs)").replace("quatre", "quatre (vue)"),
        held: 1,
      },
      {
        name: "a line typed under another while another program adds one there: both kept, the other program's first",
        mine: BASE.replace("deux\n", "deux\nLigne tapée dans la fenêtre.\n"),
        theirs: BASE.replace("deux\n", "deux\nLigne ajoutée par un autre programme.\n"),
        typed: true,
        disk: BASE.replace("deux\n", "deux\nLigne ajoutée par un autre programme.\nLigne tapée dans la fenêtre.\n"),
        shown: BASE.replace("deux\n", "deux\nLigne ajoutée par un autre programme.\nLigne tapée dans la fenêtre.\n"),
      },
      {
        name: "a record deleted by a view while another program adds a line under it is held, never moved to the record above",
        mine: BASE.replace("trois\n", ""),
        theirs: BASE.replace("trois\n", "trois\n- alias: Polo\n"),
        typed: false,
        disk: BASE.replace("trois\n", "trois\n- alias: Polo\n"),
        shown: BASE.replace("trois\n", "trois\n- alias: Polo\n"),
        held: 1,
      },
      {
        name: "typing in the editor over the very line changed on disk is written, as its toast says, beside the rest",
        mine: BASE.replace("deux", "deux (tapé)"),
        theirs: BASE.replace("deux", "deux (ailleurs)").replace("quatre", "quatre (ailleurs)"),
        typed: true,
        disk: BASE.replace("deux", "deux (tapé)").replace("quatre", "quatre (ailleurs)"),
        shown: BASE.replace("deux", "deux (tapé)").replace("quatre", "quatre (ailleurs)"),
      },
    ];
    it.each(cases)("$name", async ({ mine, theirs, typed, disk, shown, held = 0 }) => {
      await openBook({ ...BOOK, "notes_intention.org": BASE });
      if (typed) {
        store.setCurrentFile("notes_intention");
        store.setContent(mine);
      } else {
        store.setFileContent("notes_intention", mine);
      }
      // Changed outside between two looks of the watch: only the write can see it.
      channel.files.set(NOTES, theirs);
      await elapse(1500);
      expect(channel.files.get(NOTES)).toBe(disk);
      expect(store.getFileContent("notes_intention")).toBe(shown);
      expect(store.getState().heldChanges).toHaveLength(held);
      // Nothing the author changed stays pending but what is held: a later edit of other lines
      // is written as usual, while the held one still waits for the author.
      expect(store.getState().isDirty).toBe(false);
      store.setFileContent("notes_intention", `${shown}cinq\n`);
      await elapse(1500);
      expect(channel.files.get(NOTES)).toBe(`${disk}cinq\n`);
      expect(store.getState().heldChanges).toHaveLength(held);
    });

    it("keeps a file's \\r\\n line endings on the lines it writes and on the others", async () => {
      await openBook({ ...BOOK, "notes_intention.org": BASE.replaceAll("\n", "\r\n") });
      expect(store.getFileContent("notes_intention")).toBe(BASE);
      store.setFileContent("notes_intention", `${BASE}cinq\n`);
      await elapse(1500);
      expect(channel.files.get(NOTES)).toBe(`${BASE}cinq\n`.replaceAll("\n", "\r\n"));
    });
  });

  it("reloads the settings file changed outside, and writes a goal on its latest text", async () => {
    await openBook({ ...BOOK, "book_meta.org": "* Objectifs\n:PROPERTIES:\n:A: 1\n:END:\n" });
    channel.files.set(META, "* Objectifs\n:PROPERTIES:\n:A: 1\n:END:\n* Notes\nécrit ailleurs\n");
    await elapse(4000);
    expect(store.getState().bookMetaContent).toContain("écrit ailleurs");
    store.updateBookMeta((text) => text.replace(":A: 1", ":A: 2"));
    channel.files.set(META, "* Objectifs\n:PROPERTIES:\n:A: 1\n:END:\n* Notes\nécrit ailleurs, encore\n");
    await elapse(800);
    expect(channel.files.get(META)).toBe("* Objectifs\n:PROPERTIES:\n:A: 2\n:END:\n* Notes\nécrit ailleurs, encore\n");
  });

  it("never takes its own autosave for an outside change", async () => {
    await openBook();
    const release = channel.hold(writeOf(LIVRE));
    store.setContent("mon texte");
    await elapse(1500); // the write is now in flight
    await elapse(4000); // a watch tick runs meanwhile
    release();
    await elapse(4000);
    await elapse(4000);
    expect(toasts).toEqual([]);
    expect(store.content()).toBe("mon texte");
  });
});

describe("undo", () => {
  it.each([
    { name: "edits 300 ms apart share one step", gaps: [300, 300], undos: 1, expected: MANUSCRIPT },
    { name: "an edit 1.5 s later starts another", gaps: [300, 1500], undos: 1, expected: "e1" },
  ])("$name", async ({ gaps, undos, expected }) => {
    await openBook();
    store.setContent("e0");
    for (const [index, gap] of gaps.entries()) {
      await elapse(gap);
      store.setContent(`e${index + 1}`);
    }
    for (let i = 0; i < undos; i++) store.undo();
    expect(store.content()).toBe(expected);
  });

  it("starts a new step after an undo and empties the redo stack", async () => {
    await openBook();
    store.setContent("un");
    await elapse(2000);
    store.setContent("deux");
    store.undo();
    expect(store.getState()).toMatchObject({ canRedo: true });
    store.setContent("trois");
    expect(store.getState().canRedo).toBe(false);
    store.undo();
    expect(store.content()).toBe("un");
    store.redo();
    expect(store.content()).toBe("trois");
  });

  it("closes a step after a while of steady typing, so one undo never reverts a whole session", async () => {
    await openBook();
    store.setContent("");
    await elapse(2000);
    let text = "";
    for (let i = 0; i < 100; i++) {
      text += "x";
      store.setContent(text);
      await elapse(300);
    }
    store.undo();
    expect(store.content().length).toBeGreaterThan(50);
  });

  it("keeps at most 200 steps", async () => {
    await openBook();
    for (let i = 1; i <= 201; i++) {
      store.setContent(`v${i}`);
      await elapse(1001);
    }
    let undos = 0;
    while (store.getState().canUndo) {
      store.undo();
      undos++;
    }
    expect(undos).toBe(200);
    expect(store.content()).toBe("v1");
  });
});

describe("chapter scope and go-to-line", () => {
  it("replaces only the scoped chapter's lines", async () => {
    await openBook();
    store.setScopedHeadingLine(2);
    expect(store.scopeRange()).toMatchObject({ startLine: 2, endLine: 4 });
    store.setEditorContent("** Chapitre 1\nIl neigeait.\nLongtemps.");
    expect(store.content()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il neigeait.\nLongtemps."));
  });

  it("makes two requests for the same line two distinct targets", async () => {
    await openBook();
    store.goToLine(3);
    const first = store.getState().scrollTarget!;
    store.goToLine(3);
    expect(store.getState().scrollTarget! - first).toBe(GO_TO_LINE_FACTOR);
    expect(first % GO_TO_LINE_FACTOR).toBe(3);
  });

  it.each([
    { name: "a line in the next part moves the scope there", line: 8, scopeLine: 6, target: 8 },
    { name: "a line above the first heading removes the scope", line: 0, scopeLine: null, target: 0 },
    { name: "a line past the end goes to the last line, once", line: 5_000_000, scopeLine: 6, target: 8 },
  ])("$name", async ({ line, scopeLine, target }) => {
    await openBook();
    expect(store.scopedHeadingLine()).toBe(1);
    const before = store.getState().goToLineCounter;
    store.goToLine(line);
    const state = store.getState();
    expect(store.scopedHeadingLine()).toBe(scopeLine);
    expect(state.cursorLine).toBe(target);
    expect(state.scrollTarget! % GO_TO_LINE_FACTOR).toBe(target);
    expect(state.goToLineCounter - before).toBe(2);
  });

  it.each([
    { name: "an isolated chapter", choose: 2, later: MANUSCRIPT, expected: 2 },
    { name: "the whole book", choose: null, later: MANUSCRIPT, expected: null },
    {
      name: "a chapter whose position changed meanwhile in another program",
      choose: 7,
      later: MANUSCRIPT.replace("* Partie un\n", "* Partie un\n** Prologue\n"),
      expected: 8,
    },
    { name: "a chapter that is gone: the first part, as on a first opening", choose: 4, later: MANUSCRIPT.replace("** Chapitre 2\n", ""), expected: 1 },
  ])("opens the book again on $name", async ({ choose, later, expected }) => {
    await openBook();
    store.setScopedHeadingLine(choose);
    await store.closeProject();
    // Another holder of the book, as after a restart of the application.
    store.dispose();
    store = new BookStore();
    await openBook({ ...BOOK, "livre.org": later });
    expect(store.scopedHeadingLine()).toBe(expected);
  });

  it("opens the book again on a chapter renamed while it was isolated, and on the one a search moved to", async () => {
    await openBook();
    store.setScopedHeadingLine(4);
    store.setEditorContent("** Chapitre deux\nElle attendait.");
    await store.closeProject();
    await store.openProject(ROOT);
    expect(store.scopedHeadingLine()).toBe(4);
    expect(store.content().split("\n")[4]).toBe("** Chapitre deux");

    store.goToLine(8);
    await store.closeProject();
    await store.openProject(ROOT);
    expect(store.scopedHeadingLine()).toBe(7);
  });

  it("shows a line of the untranslated manuscript from anywhere", async () => {
    await openBook();
    store.setCurrentFile("notes_intention");
    store.setCurrentView("dashboard");
    store.navigateToLivreLine(5);
    expect(store.getState()).toMatchObject({ currentFile: "livre", currentView: "editor", cursorLine: 5 });
  });
});

describe("what a keystroke keeps instead of recomputing", () => {
  type Action =
    | { kind: "chapter"; at: number; cut: number; insert: string }
    | { kind: "whole"; at: number; cut: number; insert: string }
    | { kind: "undo" | "redo" }
    | { kind: "scope"; line: number | null };
  const insert = fc.constantFrom("a", "\n", "\n* Partie", "\n** Scène", "\n*** x", "*", " ", "\n\n", "");
  const action: fc.Arbitrary<Action> = fc.oneof(
    fc.record({ kind: fc.constant("chapter" as const), at: fc.nat(), cut: fc.nat({ max: 3 }), insert }),
    fc.record({ kind: fc.constant("whole" as const), at: fc.nat(), cut: fc.nat({ max: 3 }), insert }),
    fc.record({ kind: fc.constantFrom("undo" as const, "redo" as const) }),
    fc.record({ kind: fc.constant("scope" as const), line: fc.option(fc.nat({ max: 12 })) }),
  );
  const spliceAt = (text: string, at: number) => at % (text.length + 1);
  const splice = (text: string, at: number, cut: number, added: string) => {
    const from = spliceAt(text, at);
    return text.slice(0, from) + added + text.slice(Math.min(text.length, from + cut));
  };
  // The start of the manuscript that the book's language is read from is kept across edits
  // below it: a preamble longer than that start puts the chapters beyond it.
  const LONG_HEAD = { ...BOOK, "livre.org": MANUSCRIPT.replace("\n", `\n${"Préambule. ".repeat(200)}\n`) };

  it.each([
    { name: "a short manuscript", files: BOOK },
    { name: "a manuscript whose chapters start after the read start", files: LONG_HEAD },
  ])("keeps the headings, the chapter, the start and the spliced text equal to a fresh computation after any edits ($name)", async ({ files }) => {
    expect(files["livre.org"].indexOf("* Partie un") > TEXT_HEAD_LENGTH).toBe(files === LONG_HEAD);
    await openBook(files);
    const opened = store;
    await fc.assert(
      fc.asyncProperty(fc.array(action, { maxLength: 25 }), async (actions) => {
        store = new BookStore();
        try {
          await openBook(files);
          expect(store.textHead(LIVRE)).toBe(store.content().slice(0, TEXT_HEAD_LENGTH));
          for (const step of actions) {
            const before = store.content();
            const range = store.scopeRange();
            if (step.kind === "chapter") {
              const shown = range ? before.slice(range.startOffset, range.endOffset) : before;
              const replacement = splice(shown, step.at, step.cut, step.insert);
              const revision = store.setEditorContent(replacement, spliceAt(shown, step.at));
              expect(store.content()).toBe(replaceRange(before, range, replacement));
              // The editor knows its own text by this revision when the book hands it back.
              expect(revision).toBe(store.revisionOf(LIVRE));
            } else if (step.kind === "whole") {
              store.setContent(splice(before, step.at, step.cut, step.insert));
            } else if (step.kind === "scope") {
              store.setScopedHeadingLine(step.line);
            } else {
              store[step.kind]();
            }
            const content = store.content();
            const fresh = indexHeadings(content);
            expect(store.headingIndex()).toEqual(fresh);
            const scope = store.getState().scope;
            const expected = scope ? scopeRange(content, fresh, scope.index) : null;
            expect(store.scopeRange()).toEqual(expected);
            if (expected) {
              expect(store.chapterText(expected)).toBe(content.slice(expected.startOffset, expected.endOffset));
            }
            expect(store.textHead(LIVRE)).toBe(content.slice(0, TEXT_HEAD_LENGTH));
          }
        } finally {
          store.dispose();
        }
      }),
      { numRuns: 150 },
    );
    store = opened;
  });
});

describe("translations", () => {
  it("shows a missing translation's read error and keeps editing the untranslated file", async () => {
    await openBook();
    await store.setEditLang("en");
    expect(toasts.at(-1)).toEqual({ text: expect.stringContaining("os error 2"), kind: "error" });
    expect(store.currentPath()).toBe(LIVRE);
  });

  it("edits a translation while the untranslated text stays available, after writing the pending edit", async () => {
    await openBook({ ...BOOK, "i18n/livre.en.org": "#+TRAD_LANG: en\n" });
    store.setContent("édition en cours");
    await store.setEditLang("en");
    expect(channel.files.get(LIVRE)).toBe("édition en cours");
    expect(store.currentPath()).toBe(`${ROOT}/i18n/livre.en.org`);
    expect(store.content()).toBe("#+TRAD_LANG: en\n");
    expect(store.getFileContent("livre")).toBe("édition en cours");
    await store.refreshEditTranslations();
    expect(store.getState().editTranslations).toEqual(["en"]);
  });
});

describe("daily writing-log line", () => {
  const STATS = { mots: 120, chapitres: 3, sousChapitres: 3, personnages: 1, intrigues: 1, motsPersonnages: 5 };

  it("appends one line a day, none for an empty manuscript, and tries again after a failure", async () => {
    await openBook();
    store.considerDailyLine({ ...STATS, mots: 0 });
    expect(channel.callsOf("append_suivi_line")).toEqual([]);

    channel.fail((call) => call.name === "append_suivi_line", "Permission denied (os error 13)");
    store.considerDailyLine(STATS);
    await elapse(0);
    store.considerDailyLine({ ...STATS, mots: 121 });
    await elapse(0);
    store.considerDailyLine({ ...STATS, mots: 122 });
    await elapse(0);
    expect(channel.callsOf("append_suivi_line")).toHaveLength(2);
    expect(store.getState().suiviEntries.map((row) => row.mots)).toEqual([121]);
  });

  it("compares the log's UTC instants by local day", async () => {
    const zone = process.env.TZ;
    process.env.TZ = "America/Los_Angeles";
    try {
      // 20:00 on 14 March in Los Angeles, already 15 March in UTC; the row is from that morning.
      vi.setSystemTime(new Date("2026-03-15T03:00:00Z"));
      await openBook({ ...BOOK, "suivi_livre.csv": "2026-03-14T18:00:00.000Z;100;3;1;1;3;5\n" });
      store.considerDailyLine(STATS);
      await elapse(0);
      expect(channel.callsOf("append_suivi_line")).toEqual([]);

      // Past local midnight: a new day, one new line.
      vi.setSystemTime(new Date("2026-03-15T08:30:00Z"));
      store.considerDailyLine(STATS);
      await elapse(0);
      expect(channel.callsOf("append_suivi_line")).toHaveLength(1);
      expect(channel.files.get(SUIVI)?.split("\n").filter(Boolean)).toHaveLength(2);
    } finally {
      process.env.TZ = zone;
    }
  });
});
