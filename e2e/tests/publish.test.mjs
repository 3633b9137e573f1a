// The export and security views in the real window: a book encrypted in place and restored
// from its start-screen card, once with a passphrase and once with a key pair made in the view,
// and an EPUB that epubcheck accepts.
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, writeSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { dirname, join, relative } from "node:path";
import { deflateSync } from "node:zlib";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, tempFolder } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, screenshot, showView } from "../harness/books.mjs";
import { answerWindow as answerDialog, chooseFileIn, findWindowByName } from "../harness/nativeWindows.mjs";
import { processName, processTreeOf } from "../harness/processes.mjs";

const PASSPHRASE = "  un été à Brest ";

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A small valid PNG (a flat colour), so that the cover survives pandoc and epubcheck.
function png(width, height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x5a)]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A book with what an export or an encryption must carry as it is: a hidden file, a name with
// an accent in a sub-folder, a picture and bytes that are no text.
function makePublishBook() {
  const dir = makeBook("#+title: Roman\n* Premier chapitre :titre:\nIl pleuvait sur Brest.\n* Second chapitre :titre:\nFin.\n", {
    "personnages.org": "* Personnages\n** Mallory\n",
    ".cache-auteur": "caché\n",
    "notes/brouillon é.txt": "brouillon\n",
  });
  mkdirSync(join(dir, "assets"), { recursive: true });
  writeFileSync(join(dir, "assets", "cover.png"), png(60, 90));
  writeFileSync(join(dir, "assets", "bruit.bin"), Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) % 256)));
  return dir;
}

// Every file under a folder, by its relative path, with its bytes.
function snapshot(dir) {
  const files = {};
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else files[relative(dir, path)] = readFileSync(path).toString("base64");
    }
  };
  walk(dir);
  return files;
}

// Types into the field matching `selector` (the `nth` one when several match), as the author does.
async function type(app, selector, text, nth = 0) {
  const element =
    nth === 0
      ? await findElement(app, selector)
      : Object.values((await app.call("POST", "/elements", { using: "css selector", value: selector }))[nth])[0];
  await app.call("POST", `/element/${element}/clear`, {});
  await app.call("POST", `/element/${element}/value`, { text });
}

const exists = (app, selector) => app.exec(`return !!document.querySelector(arguments[0])`, selector);
const textOf = (app, selector) => app.exec(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);

// Shows the security or the export view from the sidebar; a picture of the window when it
// does not come.
async function showPublishView(app, id) {
  await showView(app, id);
  try {
    await app.waitFor(() => exists(app, id === "security" ? ".security-view" : ".export-view"), `the ${id} view`);
  } catch (error) {
    await screenshot(app, `/tmp/velmora-no-${id}-view.png`);
    throw error;
  }
}

// Ticks delete-source, encrypts and confirms with the dialog's OK button; the start screen then
// comes back with the book's card marked encrypted, and nothing writes the folder back afterwards.
async function encryptDeletingSource(app, dir) {
  await click(app, ".crypto-encrypt .checkbox-field input");
  await click(app, ".crypto-encrypt-button");
  const question = findWindowByName("^Supprimer le dossier en clair \\?$");
  try {
    execFileSync("import", ["-window", question, "/tmp/velmora-confirm-delete-source.png"], { timeout: 20000 });
  } catch {
    // the picture is for a person to look at; the test does not need it
  }
  // Nothing runs while the question waits for its answer.
  assertEqual(await textOf(app, ".crypto-encrypt-button"), "Chiffrer le livre", "the button while the question is open");
  // The buttons read OK and Annuler, in the window's language; "_OK" answers alt+o.
  answerDialog("Supprimer le dossier en clair ?", ["key", "alt+o"]);
  await app.waitFor(() => exists(app, ".recent-book-card.is-encrypted"), "the book's card marked encrypted", 30000);
  const archive = `${dir}.livre.age`;
  assert(existsSync(archive), "the archive beside the folder");
  await new Promise((resolve) => setTimeout(resolve, 2500));
  assert(!existsSync(dir), "the plain folder stays removed");
  const encrypted = await app.exec(`return JSON.parse(localStorage.getItem("velmora-gui-recent-encrypted"))`);
  assertEqual(encrypted, { [dir]: archive }, "the encrypted-books store");
  return archive;
}

// Restores the book from its card (the panel opens with the archive and the folder filled in).
async function decryptFromCard(app, fillSecret) {
  await click(app, ".recent-book-card.is-encrypted .recent-book-title");
  await app.waitFor(() => exists(app, ".book-opener .security-view"), "the security panel on the start screen");
  await fillSecret();
  await click(app, ".crypto-decrypt-button");
  await app.waitFor(
    async () => (await exists(app, ".crypto-decrypt .success-banner")) || (await textOf(app, ".crypto-decrypt .error-banner")),
    "the decryption",
    30000,
  );
  assertEqual(await textOf(app, ".crypto-decrypt .error-banner"), null, "decryption error");
}

test("the open book encrypted with a passphrase and delete-source comes back byte for byte from its card", async () => {
  const dir = makePublishBook();
  const app = await App.launch();
  try {
    await openBook(app, dir);
    // An edit still waiting for its autosave must be in the archive.
    const edited = "#+title: Roman\n* Premier chapitre :titre:\nIl pleuvait sur Brest, encore.\n* Second chapitre :titre:\nFin.\n";
    await app.waitFor(() => existsSync(join(dir, "suivi_livre.csv")), "the writing log of the opening");
    await app.exec(`window.__velmoraStore.setContent(arguments[0])`, edited);
    assert(await app.exec(`return window.__velmoraBook.isDirty`), "the edit is pending");
    const before = { ...snapshot(dir), "livre.org": Buffer.from(edited).toString("base64") };

    await showPublishView(app, "security");
    assertEqual(await app.exec(`return document.querySelector(".crypto-encrypt .path-field input").value`), dir, "the folder proposed");
    await type(app, ".crypto-encrypt input[type=password]", PASSPHRASE);
    await type(app, ".crypto-encrypt input[type=password]", "autre chose", 1);
    await click(app, ".crypto-encrypt-button");
    assertEqual(await textOf(app, ".crypto-encrypt .error-banner"), "Les deux phrases de passe ne correspondent pas.", "mismatch");
    await type(app, ".crypto-encrypt input[type=password]", PASSPHRASE, 1);
    await click(app, ".crypto-encrypt .checkbox-field input");
    await screenshot(app, "/tmp/velmora-security-view.png");
    await click(app, ".crypto-encrypt .checkbox-field input");

    const archive = await encryptDeletingSource(app, dir);
    await screenshot(app, "/tmp/velmora-start-encrypted.png");

    await decryptFromCard(app, async () => {
      await screenshot(app, "/tmp/velmora-start-security-panel.png");
      assertEqual(await app.exec(`return document.querySelector(".crypto-decrypt .path-field input").value`), archive, "archive field");
      await type(app, ".crypto-decrypt input[type=password]", PASSPHRASE);
    });
    assertEqual(snapshot(dir), before, "every file of the restored book");
    assertEqual(await app.exec(`return document.querySelector(".crypto-decrypt input[type=password]").value`), "", "passphrase field after use");
    const encrypted = await app.exec(`return localStorage.getItem("velmora-gui-recent-encrypted")`);
    assertEqual(JSON.parse(encrypted), {}, "the encrypted-books store after restoring");

    await click(app, ".crypto-decrypt .success-banner button");
    await app.waitFor(() => exists(app, ".editor-workspace"), "the restored book opened");
  } catch (error) {
    await screenshot(app, "/tmp/velmora-publish-passphrase-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 150000 });

test("a key pair made in the view encrypts the book, its saved private key file restores it", async () => {
  const dir = makePublishBook();
  const keyFile = join(tempFolder("velmora-e2e-keys-"), "cle-privee-livre.txt");
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await app.waitFor(() => existsSync(join(dir, "suivi_livre.csv")), "the writing log of the opening");
    const before = snapshot(dir);
    await showPublishView(app, "security");

    await click(app, ".crypto-generate-button");
    await app.waitFor(() => exists(app, ".crypto-public-key"), "the new key pair");
    const publicKey = await textOf(app, ".crypto-public-key");
    assert(publicKey.startsWith("age1"), `a public key: ${publicKey}`);
    assert(/^•+$/.test(await textOf(app, ".crypto-private-key")), "the private key starts hidden");

    await click(app, ".crypto-save-key-button");
    answerDialog("Enregistrer la clé privée", ["key", "ctrl+a"], ["type", keyFile], ["key", "Return"]);
    await app.waitFor(() => existsSync(keyFile), "the private key file");
    assertEqual(statSync(keyFile).mode & 0o777, 0o600, "the private key file's mode");
    assert(readFileSync(keyFile, "utf8").startsWith("AGE-SECRET-KEY-1"), "the private key in its file");

    await click(app, ".crypto-encrypt .radio-option:nth-child(2) input");
    await type(app, ".crypto-encrypt textarea", publicKey);
    await encryptDeletingSource(app, dir);

    await decryptFromCard(app, async () => {
      assert((await loadKeyFromFile(app, keyFile)).startsWith("AGE-SECRET-KEY-1"), "the saved key file's key loaded as it stands");
    });
    assertEqual(snapshot(dir), before, "every file of the restored book");
    assert(
      (await app.exec(`return document.querySelector(".crypto-decrypt textarea").value`)).startsWith("AGE-SECRET-KEY-1"),
      "the loaded key stays after use",
    );
  } catch (error) {
    await screenshot(app, "/tmp/velmora-publish-keypair-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 150000 });

// A key pair made by age's own tool, and an archive of `folder` encrypted to it by age itself, as
// the back end writes one: a gzip-compressed tar of the folder's contents.
function ageArchiveOf(folder, archive) {
  const keyFile = join(tempFolder("velmora-e2e-keys-"), "cle.txt");
  execFileSync("age-keygen", ["-o", keyFile], { stdio: "ignore" });
  const publicKey = execFileSync("age-keygen", ["-y", keyFile], { encoding: "utf8" }).trim();
  const tarball = `${archive}.tar.gz`;
  const pack =
    "import os, sys, tarfile\n" +
    "with tarfile.open(sys.argv[2], 'w:gz') as tar:\n" +
    "    for name in sorted(os.listdir(sys.argv[1])): tar.add(os.path.join(sys.argv[1], name), arcname=name)";
  execFileSync("python3", ["-c", pack, folder, tarball]);
  execFileSync("age", ["-r", publicKey, "-o", archive, tarball]);
  rmSync(tarball);
  return keyFile;
}

// A file of random bytes (which gzip cannot shrink), written in pieces.
function writeRandomFile(path, megabytes) {
  const fd = openSync(path, "w");
  try {
    for (let i = 0; i < megabytes; i++) writeSync(fd, randomBytes(1 << 20));
  } finally {
    closeSync(fd);
  }
}

// The start screen's security panel, shown from its button.
async function showStartSecurityPanel(app) {
  await app.waitFor(() => exists(app, ".security-panel-toggle"), "the start screen");
  await click(app, ".security-panel-toggle");
  await app.waitFor(() => exists(app, ".book-opener .security-view"), "the security panel on the start screen");
}

const waitForBanner = (app, panel, what) =>
  app.waitFor(
    async () => (await exists(app, `.crypto-${panel} .success-banner`)) || (await textOf(app, `.crypto-${panel} .error-banner`)),
    what,
    120000,
  );

test("an encryption and a decryption run together, and new keys are made meanwhile", async () => {
  // A book large enough that its encryption is still running while the rest is done.
  const big = makePublishBook();
  writeRandomFile(join(big, "assets", "enregistrement.bin"), 384);
  const small = makePublishBook();
  const archive = join(tempFolder("velmora-e2e-archives-"), "nouvelle.livre.age");
  const keyFile = ageArchiveOf(small, archive);
  const app = await App.launch();
  try {
    await showStartSecurityPanel(app);
    await type(app, ".crypto-encrypt .path-field input", big);
    await type(app, ".crypto-encrypt input[type=password]", PASSPHRASE);
    await type(app, ".crypto-encrypt input[type=password]", PASSPHRASE, 1);
    await type(app, ".crypto-decrypt .path-field input", archive);
    await type(app, ".crypto-decrypt textarea", readFileSync(keyFile, "utf8").split("\n").find((line) => line.startsWith("AGE-SECRET-KEY-1")));

    await click(app, ".crypto-encrypt-button");
    await app.waitFor(async () => (await textOf(app, ".crypto-encrypt-button")) === "Chiffrement…", "the encryption under way");
    assertEqual(await app.exec(`return document.querySelector(".crypto-decrypt-button").disabled`), false, "decrypt during the encryption");
    await click(app, ".crypto-decrypt-button");
    await click(app, ".crypto-generate-button");
    await app.waitFor(() => exists(app, ".crypto-public-key"), "a key pair made during the encryption");
    await screenshot(app, "/tmp/velmora-security-together.png");
    await waitForBanner(app, "decrypt", "the decryption");
    assertEqual(await textOf(app, ".crypto-decrypt .error-banner"), null, "decryption error");
    await waitForBanner(app, "encrypt", "the encryption");
    assertEqual(await textOf(app, ".crypto-encrypt .error-banner"), null, "encryption error");

    assertEqual(snapshot(join(dirname(archive), "nouvelle")), snapshot(small), "every file of the restored book");
    assert(statSync(`${big}.livre.age`).size > 384 << 20, "the large book's archive");
    assert(existsSync(big), "the large book stays (no delete-source)");
  } catch (error) {
    await screenshot(app, "/tmp/velmora-security-together-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
    rmSync(dirname(big), { recursive: true, force: true });
  }
}, { timeoutMs: 240000 });

// Loads the private key of `keyFile` in the decryption form through its file chooser, and
// answers the form's keys as loaded. The chooser is driven with typed keys, and under load GTK
// may close it on a path it did not take whole: the author then sees no key and chooses the
// file again.
async function loadKeyFromFile(app, keyFile) {
  const keysText = () => app.exec(`return document.querySelector(".crypto-decrypt textarea").value`);
  for (let attempt = 1; ; attempt++) {
    await click(app, ".crypto-decrypt .export-actions .btn.small");
    chooseFileIn("Choisir un fichier contenant une clé privée", keyFile);
    try {
      await app.waitFor(async () => (await keysText()).includes("AGE-SECRET-KEY-1"), "the key loaded from its file", 15000);
      return await keysText();
    } catch (error) {
      if (attempt >= 2) throw new Error(`${error.message} (${await textOf(app, ".crypto-decrypt .error-banner")})`);
      console.log("   the key file was not taken: chosen again");
    }
  }
}

test("a wrong passphrase, then the right one with the key file loaded once", async () => {
  const dir = makePublishBook();
  const archive = join(tempFolder("velmora-e2e-archives-"), "copie.livre.age");
  const keyFile = join(tempFolder("velmora-e2e-keys-"), "cle.txt");
  execFileSync("age-keygen", ["-o", keyFile], { stdio: "ignore" });
  const app = await App.launch();
  try {
    await showStartSecurityPanel(app);
    // An archive made with a passphrase, in the view itself.
    await type(app, ".crypto-encrypt .path-field input", dir);
    await type(app, ".crypto-encrypt .path-field input", archive, 1);
    await type(app, ".crypto-encrypt input[type=password]", PASSPHRASE);
    await type(app, ".crypto-encrypt input[type=password]", PASSPHRASE, 1);
    await click(app, ".crypto-encrypt-button");
    await waitForBanner(app, "encrypt", "the encryption");
    assertEqual(await textOf(app, ".crypto-encrypt .error-banner"), null, "encryption error");

    await type(app, ".crypto-decrypt .path-field input", archive);
    const keysText = () => app.exec(`return document.querySelector(".crypto-decrypt textarea").value`);
    const loaded = await loadKeyFromFile(app, keyFile);

    await type(app, ".crypto-decrypt input[type=password]", "pas la bonne");
    await click(app, ".crypto-decrypt-button");
    await waitForBanner(app, "decrypt", "the refused decryption");
    assert((await textOf(app, ".crypto-decrypt .error-banner"))?.length > 0, "the refusal shown");
    await screenshot(app, "/tmp/velmora-security-wrong-passphrase.png");
    assertEqual(await app.exec(`return document.querySelector(".crypto-decrypt input[type=password]").value`), "pas la bonne", "the passphrase kept to correct");
    assertEqual(await keysText(), loaded, "the loaded key kept");

    await type(app, ".crypto-decrypt input[type=password]", PASSPHRASE);
    await click(app, ".crypto-decrypt-button");
    await app.waitFor(() => exists(app, ".crypto-decrypt .success-banner"), "the decryption", 60000);
    assertEqual(snapshot(join(dirname(archive), "copie")), snapshot(dir), "every file of the restored book");
    assertEqual(await app.exec(`return document.querySelector(".crypto-decrypt input[type=password]").value`), "", "the passphrase forgotten once used");
    assertEqual(await keysText(), loaded, "the loaded key stays");
  } catch (error) {
    await screenshot(app, "/tmp/velmora-security-retry-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });

// One member of an EPUB (a zip), read with Python's zipfile.
function epubMember(epub, name) {
  const read = "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode('utf-8'))";
  return execFileSync("python3", ["-c", read, epub, name], { encoding: "utf8" });
}

test("the export view compiles an EPUB with the chosen cover that epubcheck accepts", async () => {
  const dir = makePublishBook();
  // A machine whose locale names no language: the book's own must reach the EPUB.
  const app = await App.launch({ env: { LANG: "C.UTF-8", LC_ALL: "", LANGUAGE: "" } });
  try {
    await openBook(app, dir);
    await showPublishView(app, "export");
    await type(app, ".export-view .cover-picker-actions input", "assets/cover.png");
    await app.waitFor(() => exists(app, "img.cover-preview"), "the cover preview");
    await click(app, ".export-compile-button");
    await app.waitFor(
      async () => (await textOf(app, ".export-view .success-banner"))?.startsWith("Ebook compilé") || (await textOf(app, ".export-view .error-banner")),
      "the compilation",
      60000,
    );
    assertEqual(await textOf(app, ".export-view .error-banner"), null, "compilation error");
    await screenshot(app, "/tmp/velmora-export-view.png");

    const epub = join(dir, "build", "roman.epub");
    assert(existsSync(epub), "the EPUB in build/");
    assertEqual(readFileSync(join(dir, "build", "ebook_cover.path"), "utf8"), "assets/cover.png", "the stored cover");
    const check = execFileSync("java", ["-jar", "/usr/share/java/epubcheck.jar", epub], { encoding: "utf8", timeout: 120000 });
    assert(/No errors or warnings detected/.test(check), `epubcheck: ${check}`);
    // The manuscript names no language: the EPUB is in the book's, French.
    const packageDocument = epubMember(epub, "EPUB/content.opf");
    assert(packageDocument.includes("<dc:language>fr</dc:language>"), `the package document's language: ${packageDocument}`);
    assert(epubMember(epub, "EPUB/nav.xhtml").includes('xml:lang="fr"'), "the navigation document's language");

    // Removing the cover stores "no cover"; the field and the stored choice are empty.
    await click(app, ".cover-remove");
    await app.waitFor(() => readFileSync(join(dir, "build", "ebook_cover.path"), "utf8") === "", "the cover removed");
  } catch (error) {
    await screenshot(app, "/tmp/velmora-publish-export-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });

// Compiles the open book from the export view, as the author does, and waits for it to succeed.
async function compileFromExportView(app) {
  await showPublishView(app, "export");
  await click(app, ".export-compile-button");
  await app.waitFor(
    async () => (await textOf(app, ".export-view .success-banner"))?.startsWith("Ebook compilé") || (await textOf(app, ".export-view .error-banner")),
    "the compilation",
    120000,
  );
  assertEqual(await textOf(app, ".export-view .error-banner"), null, "compilation error");
}

test("a received book's #+INCLUDE of a file outside it compiles without that file", async () => {
  const outside = join(tempFolder("velmora-e2e-home-"), "id_ed25519");
  writeFileSync(outside, "-----BEGIN OPENSSH PRIVATE KEY-----\nCLE-PRIVEE-DE-L-AUTRICE\n");
  const dir = makeBook(`#+title: Reçu\n* Premier chapitre :titre:\nDébut du livre reçu.\n#+INCLUDE: "${outside}" example\nFin du livre reçu.\n`);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await compileFromExportView(app);
    const log = await app.exec(`return document.querySelector(".export-log pre")?.textContent ?? ""`);
    assert(log.includes(`Directive ignorée (elle ferait lire à pandoc un fichier hors du livre), ligne 4 : #+INCLUDE: "${outside}" example`), `the log: ${log}`);
    await screenshot(app, "/tmp/velmora-export-include.png");

    const epub = join(dir, "build", "roman.epub");
    const text = execFileSync("unzip", ["-p", epub], { encoding: "latin1", maxBuffer: 64 * 1024 * 1024 });
    assert(!text.includes("CLE-PRIVEE-DE-L-AUTRICE") && !text.includes("OPENSSH"), "the outside file is not in the EPUB");
    const chapters = execFileSync("unzip", ["-p", epub, "EPUB/text/*"], { encoding: "utf8" });
    assert(chapters.includes("Début du livre reçu.") && chapters.includes("Fin du livre reçu."), `the book's text: ${chapters}`);
  } catch (error) {
    await screenshot(app, "/tmp/velmora-publish-include-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });

test("citations written as the bibliography view advises are cited in the EPUB, with the reference list", async () => {
  const bibliography = "@book{dupont2020,\n  author = {Jean Dupont},\n  title = {Le Livre des Mots},\n  year = {2020}\n}\n";
  const dir = makeBook(
    "#+title: Essai\n* Premier chapitre :titre:\nComme le dit [@dupont2020].\n\nAilleurs [voir @dupont2020, p. 42].\n",
    { "references.bib": bibliography },
  );
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await compileFromExportView(app);

    const epub = join(dir, "build", "roman.epub");
    const chapters = execFileSync("unzip", ["-p", epub, "EPUB/text/*"], { encoding: "utf8" });
    assert(chapters.includes("(Dupont 2020)") && chapters.includes("(voir Dupont 2020, 42)"), `the citations: ${chapters}`);
    assert(chapters.includes('role="doc-bibliography"') && chapters.includes("Dupont, Jean. 2020. <em>Le Livre des Mots</em>"), `the reference list: ${chapters}`);
    assert(!chapters.includes("[@"), `no citation left as written: ${chapters}`);
    const check = execFileSync("java", ["-jar", "/usr/share/java/epubcheck.jar", epub], { encoding: "utf8", timeout: 120000 });
    assert(/No errors or warnings detected/.test(check), `epubcheck: ${check}`);
  } catch (error) {
    await screenshot(app, "/tmp/velmora-publish-citations-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 240000 });

// A bibliography of about 1.5 KB whose strings are each two of the one before, cited once:
// pandoc would take many minutes over it.
function bookWithABibliographyBomb() {
  let bibliography = '@string{s0 = "Les mots qui se répètent "}\n';
  for (let k = 1; k <= 14; k++) bibliography += `@string{s${k} = s${k - 1} # s${k - 1}}\n`;
  bibliography += "@book{bombe, author = {Jean Dupont}, title = s14, year = {2020}}\n";
  return makeBook("#+title: Bombe\n* Premier chapitre :titre:\nComme le dit [@bombe].\n", { "references.bib": bibliography });
}

// The pandoc the application runs (among its own processes only: other tests run theirs).
function pandocOf(app) {
  return processTreeOf(app.pid).find((pid) => processName(pid) === "pandoc") ?? null;
}

// Starts a compilation from the export view and waits for its pandoc to run.
async function startCompilation(app) {
  await showPublishView(app, "export");
  await click(app, ".export-compile-button");
  const pandoc = await app.waitFor(() => pandocOf(app), "pandoc running", 60000);
  assertEqual(await textOf(app, ".export-compile-button"), "Compilation…", "the compile button while pandoc runs");
  return pandoc;
}

test("a compilation that would run for minutes is cancelled from the export view", async () => {
  const dir = bookWithABibliographyBomb();
  const app = await App.launch();
  try {
    await openBook(app, dir);
    const pandoc = await startCompilation(app);
    await click(app, ".export-cancel-button");
    await app.waitFor(async () => (await textOf(app, ".export-view .error-banner")) === "Compilation annulée.", "the cancelled compilation");
    await screenshot(app, "/tmp/velmora-export-cancelled.png");
    await app.waitFor(() => processName(pandoc) !== "pandoc" && pandocOf(app) === null, "pandoc gone");
    assertEqual(await textOf(app, ".export-compile-button"), "Compiler l'ebook", "the compile button once cancelled");
    assertEqual(await exists(app, ".export-cancel-button"), false, "no cancel button once cancelled");
    assert(!existsSync(join(dir, "build", "roman.epub")), "no EPUB written");
  } catch (error) {
    await screenshot(app, "/tmp/velmora-export-cancel-failure.png").catch(() => undefined);
    throw error;
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });

test("closing the window during a compilation leaves no pandoc running", async () => {
  const dir = bookWithABibliographyBomb();
  const app = await App.launch();
  let pandoc = null;
  try {
    await openBook(app, dir);
    pandoc = await startCompilation(app);
  } catch (error) {
    await screenshot(app, "/tmp/velmora-export-close-failure.png").catch(() => undefined);
    await app.quit();
    throw error;
  }
  assertEqual(await app.quit(30000), { code: 0, signal: null }, "the application's exit");
  // Gone, or a zombie left for whoever adopted it to reap: in either case it no longer runs.
  const stillRuns = () => {
    try {
      const stat = readFileSync(`/proc/${pandoc}/stat`, "utf8");
      return stat.includes("(pandoc)") && stat[stat.lastIndexOf(")") + 2] !== "Z";
    } catch {
      return false;
    }
  };
  const deadline = Date.now() + 20000;
  while (stillRuns() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
  assert(!stillRuns(), "pandoc ended with the window");
}, { timeoutMs: 180000 });
