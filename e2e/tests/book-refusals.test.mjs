// Books that cannot open are refused from the start screen with a text that names the file at
// fault, and nothing is made on disk: no starter file, no subfolder, and nothing outside the
// book through a link in the place of a starter.
import { mkdirSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { makeBook, screenshot, submitBookFolder } from "../harness/books.mjs";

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
