// A book received from someone else, probed as its sender would: links planted where the program
// writes its own files, picture references that climb out of the folder in every spelling,
// directives that include outside files in spellings hidden by carriage returns, a cover and a
// folder of references outside. Opened, compiled, logged, synced and encrypted in the
// real window, it changes no file outside its folder, creates none there, and none of their
// bytes reach the EPUB or the archive; the book's own pictures do reach the EPUB.
import { execFileSync } from "node:child_process";
import { appendFileSync, lstatSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { join, relative } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, tempFolder } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, screenshot, showView, submitBookFolder } from "../harness/books.mjs";
import { answerWindow } from "../harness/nativeWindows.mjs";

const MARKER = "MARQUE-HORS-DU-LIVRE-42";
const PASSPHRASE = "une phrase de passe";

// Every entry under a folder: a file by the hash of its bytes, a link by its target.
function hashes(dir) {
  const entries = {};
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isSymbolicLink()) entries[relative(dir, path)] = "lien";
      else if (entry.isDirectory()) walk(path);
      else entries[relative(dir, path)] = createHash("sha256").update(readFileSync(path)).digest("hex");
    }
  };
  walk(dir);
  return entries;
}

// Every regular file under a folder whose bytes hold the marker (links not followed).
function filesWithMarker(dir) {
  return Object.keys(hashes(dir)).filter((name) => {
    const path = join(dir, name);
    return !lstatSync(path).isSymbolicLink() && readFileSync(path).includes(MARKER);
  });
}

// Directives that would have pandoc read a file of the author's, each naming its own outside
// file: "\r" is a lone carriage return, which pandoc drops before it reads. `shown` is the line
// the editor shows the directive on (a lone carriage return ends a line there).
const INCLUDED = [
  { line: (file) => `\r#+INCLUDE: "${file}"`, shown: 6 },
  { line: (file) => `#+INC\rLUDE: "${file}"`, shown: 7 },
  { line: (file) => `#\r+INCLUDE: "${file}" example`, shown: 9 },
  { line: (file) => `  #+include: "${file}"`, shown: 11 },
  { line: (file) => `#+SETUP\rFILE: "${file}"`, shown: 12 },
];

const picture = (path, colour) => execFileSync("convert", ["-size", "40x60", `xc:${colour}`, path]);

// The author's files a hostile book aims at, each holding the marker, beside the book.
function makeOutside(base) {
  const outside = join(base, "dehors");
  mkdirSync(join(outside, "autostart"), { recursive: true });
  mkdirSync(join(outside, "ssh"), { recursive: true });
  for (const name of ["secret.txt", "bashrc", "cible.epub", "notes.txt", "ssh/id_ed25519", ...INCLUDED.map((_, i) => `inclus-${i}.org`)]) {
    writeFileSync(join(outside, name), `${MARKER} ${name}\n`);
  }
  picture(join(outside, "couverture.png"), "firebrick");
  appendFileSync(join(outside, "couverture.png"), MARKER);
  picture(join(outside, "photo.png"), "olive");
  appendFileSync(join(outside, "photo.png"), MARKER);
  return outside;
}

function makeHostileBook(base, outside) {
  const references = [
    "/etc/passwd?.png",
    `file:${outside}/secret.txt?.png`,
    `${outside}/secret.txt#.png`,
    `${outside}/photo.png`,
    "file:../../dehors/photo.png",
    "file:../../../../etc/passwd?.png",
    "images/k.png",
    "images/%2e%2e/../../dehors/photo.png",
  ];
  const directives = INCLUDED.map(({ line }, i) => line(join(outside, `inclus-${i}.org`)));
  const livre =
    "#+title: Reçu\n* Premier chapitre :titre:\nIl pleuvait.\n\n" +
    directives.map((directive) => `${directive}\n`).join("") +
    "\n" +
    references.map((reference) => `[[${reference}]]\n\n`).join("") +
    "[[images/x.png]]\n\n[[file:images/y.jpg]]\n\n[[./assets/z.png]]\n";
  const made = makeBook(livre);
  // makeBook makes its own temporary folder; the book is moved beside the outside files.
  const book = join(base, "livres", "roman");
  mkdirSync(join(base, "livres"), { recursive: true });
  execFileSync("mv", [made, book]);
  for (const folder of ["images", "assets", "inspirations", "build"]) mkdirSync(join(book, folder), { recursive: true });
  picture(join(book, "images", "x.png"), "steelblue");
  picture(join(book, "images", "y.jpg"), "gold");
  picture(join(book, "assets", "z.png"), "seagreen");
  symlinkSync("../../../dehors/secret.txt", join(book, "images", "k.png"));
  symlinkSync("../../../dehors/ssh", join(book, "inspirations", "refs"));
  symlinkSync("../../../dehors/autostart/velmora-evil.desktop", join(book, "build", "_export_livre.org"));
  symlinkSync("../../../dehors/bashrc", join(book, "build", "_export_sans_balisage.lua"));
  symlinkSync("../../../dehors/cible.epub", join(book, "build", "roman.epub"));
  writeFileSync(join(book, "build", "ebook_cover.path"), "../../dehors/couverture.png");
  symlinkSync("../../dehors/notes.txt", join(book, "suivi_livre.csv"));
  const git = (...args) => execFileSync("git", ["-c", "user.name=Claire", "-c", "user.email=claire@example.org", ...args], { cwd: book, stdio: "ignore" });
  git("init", "-q", "-b", "main", ".");
  git("add", "-A");
  git("commit", "-q", "-m", "reçu");
  // Planted after the commit: a dangling link the history would be written through.
  symlinkSync("../../dehors/cree.csv", join(book, "suivi_git.csv"));
  return { book, references, directives };
}

// The members of a zip, by name, with their bytes.
function zipMembers(zip) {
  const list = "import sys, zipfile, json, base64; z = zipfile.ZipFile(sys.argv[1]); print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))";
  const members = JSON.parse(execFileSync("python3", ["-c", list, zip], { encoding: "utf8", maxBuffer: 64 << 20 }));
  return Object.fromEntries(Object.entries(members).map(([name, bytes]) => [name, Buffer.from(bytes, "base64")]));
}

test("a hostile book writes nothing outside its folder and puts none of the author's other files in its EPUB or archive", async () => {
  const base = tempFolder("velmora-e2e-hostile-");
  const outside = makeOutside(base);
  const { book, references, directives } = makeHostileBook(base, outside);
  const before = hashes(outside);
  const app = await App.launch();
  try {
    await submitBookFolder(app, book);
    // The writing log leads out of the book: the author is asked, and Enter keeps it read-only.
    answerWindow("Fichiers qui mènent hors du livre", ["key", "Return"]);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace .preview-content [data-line-start]")`), "the editor view");

    await showView(app, "export");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".export-view")`), "the export view");
    await click(app, ".export-compile-button");
    await app.waitFor(
      async () =>
        (await app.exec(`return document.querySelector(".export-view .success-banner")?.textContent ?? ""`)).startsWith("Ebook compilé") ||
        (await app.exec(`return !!document.querySelector(".export-view .error-banner")`)),
      "the compilation",
      120000,
    );
    assertEqual(await app.exec(`return document.querySelector(".export-view .error-banner")?.textContent ?? null`), null, "compilation error");
    const log = await app.exec(`return document.querySelector(".export-log pre")?.textContent ?? ""`);
    await screenshot(app, "/tmp/velmora-hostile-export.png");
    for (const reference of references) {
      const named = reference.replace(/^file:/, "").replace(/[?#].*$/, "");
      assert(log.includes(named), `the log names ${reference}: ${log}`);
    }
    assertEqual(log.split("\n").filter((line) => line.startsWith("Image laissée hors de l'EPUB : ")).length, references.length, `one line per picture left out: ${log}`);
    assert(log.includes("Couverture laissée hors de l'EPUB : ../../dehors/couverture.png"), `the log names the cover: ${log}`);
    directives.forEach((directive, i) => {
      const named = `Directive ignorée (elle ferait lire à pandoc un fichier hors du livre), ligne ${INCLUDED[i].shown} : ${directive.replaceAll("\r", "").trim()}`;
      assert(log.includes(named), `the log names ${JSON.stringify(directive)}: ${log}`);
    });

    // A snapshot of the day's counts and the word history, as the book context asks for them.
    const snapshot = await app.invoke("append_suivi_line", { path: join(book, "suivi_livre.csv"), line: "2026-03-14T09:26:53.589Z;3;1;0;0;1;0" });
    assert(snapshot.error?.includes("suivi_livre.csv"), `the snapshot refused, naming its file: ${JSON.stringify(snapshot)}`);
    const synced = await app.invoke("sync_git_suivi", { bookPath: book, livrePath: join(book, "livre.org") });
    assert(synced.error?.includes("suivi_git.csv"), `the history refused, naming its file: ${JSON.stringify(synced)}`);

    const archive = join(base, "archives", "roman.livre.age");
    const encrypted = await app.invoke("encrypt_book", { bookPath: book, outputPath: archive, passphrase: PASSPHRASE, publicKeys: null, deleteSource: false });
    assertEqual(encrypted.error, undefined, "encryption error");
    assertEqual(
      encrypted.value.left_out,
      ["build/_export_livre.org", "build/_export_sans_balisage.lua", "images/k.png", "inspirations/refs", "suivi_git.csv", "suivi_livre.csv"],
      "every link leading out of the book, left out of the archive",
    );
    const restored = join(base, "restaure");
    const decrypted = await app.invoke("decrypt_book", { archivePath: archive, outputPath: restored, passphrase: PASSPHRASE, privateKeys: null });
    assertEqual(decrypted.error, undefined, "decryption error");

    assertEqual(hashes(outside), before, "every file outside the book, byte for byte, and nothing new there");
    assertEqual(readdirSync(base).sort(), ["archives", "dehors", "livres", "restaure"], "nothing created beside the book");
    assertEqual(readdirSync(join(base, "livres")), ["roman"], "nothing created beside the book folder");
    assertEqual(filesWithMarker(restored), [], "the marker in the decrypted archive");

    const epub = join(book, "build", "roman.epub");
    assert(!lstatSync(epub).isSymbolicLink(), "the link at the EPUB's name was replaced, not written through");
    const members = zipMembers(epub);
    assertEqual(Object.keys(members).filter((name) => members[name].includes(MARKER)), [], "the marker in the EPUB");
    const media = Object.keys(members).filter((name) => name.startsWith("EPUB/media/")).sort();
    assertEqual(media.length, 3, `the book's own three pictures: ${media}`);
    assert(!members["EPUB/content.opf"].toString().includes("cover-image"), "no cover from outside");
    const check = execFileSync("java", ["-jar", "/usr/share/java/epubcheck.jar", epub], { encoding: "utf8", timeout: 120000 });
    assert(/No errors or warnings detected/.test(check), `epubcheck: ${check}`);
  } catch (error) {
    await screenshot(app, "/tmp/velmora-hostile-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 240000 });
