// Books that cannot open are refused from the start screen with a text that names the file at
// fault, and nothing is made on disk: no starter file, no subfolder, and nothing outside the
// book through a link in the place of a starter. A received book's pipe never holds the window,
// and its links out of the folder are written through only with the author's yes.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, tempFolder } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, screenshot, showView, submitBookFolder } from "../harness/books.mjs";
import { answerWindow } from "../harness/nativeWindows.mjs";

const typeInto = async (app, selector, text) => app.call("POST", `/element/${await findElement(app, selector)}/value`, { text });

async function addGlossaryTerm(app, term, definition) {
  await showView(app, "glossary");
  await typeInto(app, ".glossary-add input", term);
  await typeInto(app, ".glossary-add textarea", definition);
  await click(app, ".glossary-add button");
}

// An older book: neither a glossary nor a settings file yet, so opening it would make both.
function bookWithoutStarters() {
  const dir = makeBook("* Chapitre\nIl pleuvait.\n");
  for (const name of ["glossaire.org", "book_meta.org"]) rmSync(join(dir, name));
  return dir;
}

async function refusalOf(app, dir) {
  // The field still holds the folder typed before.
  const field = await findElement(app, ".book-opener .path-field input");
  await app.call("POST", `/element/${field}/clear`, {});
  await submitBookFolder(app, dir);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener .error-banner")`), "the start screen's error");
  assert(await app.exec(`return !!document.querySelector(".book-opener") && !window.__velmoraBook?.project`), "the start screen stays");
  return app.exec(`return document.querySelector(".book-opener .error-banner").textContent`);
}

test("a book with a file that is not UTF-8, or a starter's place held by a link to nothing, is refused and nothing is made", async () => {
  const app = await App.launch();
  try {
    // The characters saved in Latin-1 by another program.
    const latin = bookWithoutStarters();
    writeFileSync(join(latin, "personnages.org"), Buffer.from("* Personnages\n** Ren\xe9e\n", "latin1"));
    const before = readdirSync(latin).sort();
    assertEqual(
      await refusalOf(app, latin),
      "Lecture impossible de personnages.org: stream did not contain valid UTF-8",
      "the error names the file",
    );
    await screenshot(app, "/tmp/velmora-e2e-refused-utf8.png");
    assertEqual(readdirSync(latin).sort(), before, "nothing is made in the refused book");

    // A glossary that is a link to a file that does not exist, outside the book.
    const linked = bookWithoutStarters();
    const outside = join(dirname(linked), "ailleurs");
    mkdirSync(outside);
    symlinkSync(join(outside, "glossaire.org"), join(linked, "glossaire.org"));
    const linkedBefore = readdirSync(linked).sort();
    assertEqual(
      await refusalOf(app, linked),
      `glossaire.org est un lien symbolique vers ${join(outside, "glossaire.org")}, qui n'existe pas ; aucun fichier n'est créé à travers un lien.`,
      "the refusal names the link",
    );
    await screenshot(app, "/tmp/velmora-e2e-refused-link.png");
    assertEqual(readdirSync(outside), [], "nothing is created outside the book");
    assertEqual(readdirSync(linked).sort(), linkedBefore, "nothing is made in the book");
  } finally {
    app.kill();
  }
});

test("a pipe standing as book_meta.org or suivi_livre.csv is refused at once, named, and the window keeps answering", async () => {
  const app = await App.launch();
  try {
    for (const name of ["book_meta.org", "suivi_livre.csv"]) {
      const dir = makeBook("* Chapitre\nIl pleuvait.\n");
      rmSync(join(dir, name), { force: true });
      // Nobody ever writes to the pipe: a read that waited on it would hold the window for good.
      execFileSync("mkfifo", [join(dir, name)]);
      const before = readdirSync(dir).sort();
      assertEqual(
        await refusalOf(app, dir),
        `Lecture impossible de ${name}: ce n'est pas un fichier ordinaire (un tube, un périphérique ou une socket)`,
        "the refusal names the pipe",
      );
      // The window still answers: a script runs and the start screen takes the next book.
      assertEqual(await app.exec(`return 1 + 1`), 2, "the page answers");
      assertEqual(readdirSync(dir).sort(), before, "nothing is made in the refused book");
    }
    await screenshot(app, "/tmp/velmora-e2e-refused-pipe.png");
  } finally {
    app.kill();
  }
});

test("a glossary linked out of the book is read-only without the author's yes and written through with it", async () => {
  const outside = join(tempFolder(), "maison");
  mkdirSync(outside, { recursive: true });
  const profile = join(outside, ".profile");
  const profileText = "# ~/.profile\nexport PATH=\"$HOME/bin:$PATH\"\n";
  writeFileSync(profile, profileText);
  const linkedBook = () => {
    const dir = makeBook("* Chapitre\nIl pleuvait.\n");
    rmSync(join(dir, "glossaire.org"));
    symlinkSync(profile, join(dir, "glossaire.org"));
    return dir;
  };
  const question = "Fichiers qui mènent hors du livre";
  const addTerm = (app) => addGlossaryTerm(app, "Ombre", "Ce qui suit le héros.");

  const app = await App.launch();
  try {
    // Refused: Enter answers the question's default, which writes nothing.
    const refused = linkedBook();
    await submitBookFolder(app, refused);
    answerWindow(question, ["key", "Return"]);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".read-only-files")`), "the read-only notice");
    const notice = await app.exec(`return document.querySelector(".read-only-files").textContent`);
    assert(notice.includes("glossaire.org est en lecture seule"), `the notice names the file: ${notice}`);
    assert(notice.includes(profile), `the notice says where it leads: ${notice}`);
    await addTerm(app);
    // The refusal says why, in a toast, and nothing reaches the file outside.
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".toast")].some((t) => t.textContent.includes("glossaire.org est en lecture seule"))`),
      "the refusal's toast",
    );
    await screenshot(app, "/tmp/velmora-e2e-link-out-refused.png");
    await app.exec(`return window.__velmoraStore.flushPendingWrites({ reportFailures: false }).catch(() => null)`);
    assertEqual(readFileSync(profile, "utf8"), profileText, "the file outside, byte for byte");

    // Allowed for this opening: the term goes where the link leads, as the author agreed.
    await app.exec(`return window.__velmoraStore.closeProject().then(() => null)`);
    const allowed = linkedBook();
    const field = await findElement(app, ".book-opener .path-field input");
    await app.call("POST", `/element/${field}/clear`, {});
    await submitBookFolder(app, allowed);
    answerWindow(question, ["key", "alt+a"]);
    await app.waitFor(() => app.exec(`return !!window.__velmoraBook?.project && !window.__velmoraBook.bookLoading`), "the book open");
    assert(!(await app.exec(`return !!document.querySelector(".read-only-files")`)), "no read-only notice after a yes");
    await addTerm(app);
    await app.waitFor(() => readFileSync(profile, "utf8").includes("** Ombre"), "the term written through the link", 15000);
  } finally {
    app.kill();
  }
});

test("a yes to write through a link holds for the place it named: pointed elsewhere, nothing lands there unasked", async () => {
  const outside = join(tempFolder(), "dehors");
  mkdirSync(outside, { recursive: true });
  const glossA = join(outside, "glossA.org");
  const glossB = join(outside, "glossB.org");
  writeFileSync(glossA, "* Glossaire\n");
  const otherText = "* Glossaire d'un autre livre\n";
  writeFileSync(glossB, otherText);
  const dir = makeBook("* Chapitre\nIl pleuvait.\n");
  const link = join(dir, "glossaire.org");
  rmSync(link);
  symlinkSync(glossA, link);
  const addTerm = (app, term) => addGlossaryTerm(app, term, "Une définition.");

  const app = await App.launch();
  try {
    await submitBookFolder(app, dir);
    answerWindow("Fichiers qui mènent hors du livre", ["key", "alt+a"]);
    await app.waitFor(() => app.exec(`return !!window.__velmoraBook?.project && !window.__velmoraBook.bookLoading`), "the book open");
    await addTerm(app, "Ombre");
    await app.waitFor(() => readFileSync(glossA, "utf8").includes("** Ombre"), "the term written where the author allowed", 15000);

    // Another program points the link at another file; the author goes on.
    rmSync(link);
    symlinkSync(glossB, link);
    await addTerm(app, "Lueur");
    // Asked again, naming the new place; Enter refuses.
    answerWindow("Un lien du livre a changé", ["key", "Return"]);
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".read-only-files")].some((n) => n.textContent.includes("le lien mène maintenant vers"))`),
      "the read-only notice naming the new place",
    );
    await screenshot(app, "/tmp/velmora-e2e-link-moved.png");
    await app.exec(`return window.__velmoraStore.flushPendingWrites({ reportFailures: false }).catch(() => null)`);
    assertEqual(readFileSync(glossB, "utf8"), otherText, "the file the link now leads to, byte for byte");
    assert(!readFileSync(glossA, "utf8").includes("Lueur"), "nothing more in the file allowed before");
  } finally {
    app.kill();
  }
});

test("a translation and a portrait outside the book are named at opening and, refused, neither read nor shown", async () => {
  const outside = join(tempFolder(), "dehors");
  mkdirSync(outside, { recursive: true });
  writeFileSync(join(outside, "livre.en.org"), "#+TRAD_LANG: en\n* Outside text\n");
  const portrait = join(outside, "photo.png");
  writeFileSync(portrait, Buffer.from("89504e470d0a1a0a", "hex"));
  const dir = makeBook("* Chapitre\nIl pleuvait.\n", {
    "personnages.org": `* Personnages\n** Alice\n- image: ${portrait}\n`,
    "i18n/livre.es.org": "#+TRAD_LANG: es\n",
  });
  symlinkSync(join(outside, "livre.en.org"), join(dir, "i18n", "livre.en.org"));

  const app = await App.launch();
  try {
    await submitBookFolder(app, dir);
    answerWindow("Fichiers qui mènent hors du livre", ["key", "Return"]);
    await app.waitFor(() => app.exec(`return !!window.__velmoraBook?.project && !window.__velmoraBook.bookLoading`), "the book open");
    const notice = await app.exec(`return document.querySelector(".read-only-files")?.textContent ?? ""`);
    assert(notice.includes("i18n/livre.en.org n’est pas lu"), `the notice names the translation: ${notice}`);
    // The editor offers the translation inside the book, not the one outside.
    const offered = await app.exec(`return window.__velmoraStore.refreshEditTranslations().then(() => window.__velmoraBook.editTranslations)`);
    assertEqual(JSON.stringify(offered), JSON.stringify(["es"]), "the translations offered");

    await showView(app, "characters");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".character-portrait")`), "the portrait's place");
    const source = await app.exec(`return document.querySelector(".character-portrait").getAttribute("src")`);
    assert(source.startsWith("data:image/svg+xml"), `the portrait is drawn as not shown: ${source.slice(0, 80)}`);
    assert(decodeURIComponent(source).includes("lecture"), "with the reason");
    await screenshot(app, "/tmp/velmora-e2e-outside-portrait.png");
  } finally {
    app.kill();
  }
});
