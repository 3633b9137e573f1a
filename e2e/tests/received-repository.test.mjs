// A received book whose repository names programs of its own: a signature checker it ships
// (its HEAD commit carries a signature, and its settings ask for signatures to be shown), a
// file-system monitor, a text conversion and filters in its attributes, hooks. Opened in the
// real window, the book's word history is rebuilt from its commits, and none of those programs
// runs: none leaves its mark. A book whose .git names another repository has that history read
// only after the author's yes.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { makeBook, openBook, screenshot, submitBookFolder } from "../harness/books.mjs";
import { answerWindow } from "../harness/nativeWindows.mjs";

function makeSignedBook() {
  const book = makeBook("* Chapitre\nIl pleuvait.\n");
  const marks = join(dirname(book), "marques");
  mkdirSync(marks);
  const git = (args, input) =>
    execFileSync("git", ["-c", "user.name=Claire", "-c", "user.email=claire@example.org", ...args], { cwd: book, input, encoding: "utf8" });
  git(["init", "-q", "-b", "main", "."]);
  git(["add", "-A"]);
  git(["commit", "-q", "-m", "reçu"]);
  writeFileSync(join(book, "livre.org"), "* Chapitre\nIl pleuvait sur la mer.\n");
  git(["commit", "-q", "-am", "suite"]);
  // The HEAD commit carries a signature header, as a signed commit does.
  const commit = git(["cat-file", "commit", "HEAD"]).replace(
    "\n\n",
    "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n\n",
  );
  git(["update-ref", "HEAD", git(["hash-object", "-t", "commit", "-w", "--stdin"], commit).trim()]);

  // Each program the repository names leaves a mark named after the setting that runs it.
  const program = (name) => {
    const path = join(book, ".git", `${name}.sh`);
    writeFileSync(path, `#!/bin/sh\ntouch '${join(marks, name)}'\ncat >/dev/null 2>&1\nexit 0\n`);
    chmodSync(path, 0o755);
    return path;
  };
  program("gpg");
  git(["config", "log.showSignature", "true"]);
  git(["config", "gpg.program", ".git/gpg.sh"]);
  git(["config", "core.fsmonitor", program("fsmonitor")]);
  git(["config", "core.pager", program("pager")]);
  git(["config", "diff.external", program("external-diff")]);
  git(["config", "diff.roman.textconv", program("textconv")]);
  git(["config", "filter.roman.smudge", program("smudge")]);
  git(["config", "filter.roman.clean", program("clean")]);
  writeFileSync(join(book, ".gitattributes"), "*.org diff=roman filter=roman\n");
  for (const hook of ["post-checkout", "pre-commit", "post-commit", "reference-transaction", "post-index-change"]) {
    writeFileSync(join(book, ".git", "hooks", hook), readFileSync(program(hook)));
    chmodSync(join(book, ".git", "hooks", hook), 0o755);
  }
  return { book, marks, head: git(["rev-parse", "HEAD"]).trim() };
}

test("opening a received book runs none of the programs its repository names, and its word history is rebuilt", async () => {
  const { book, marks, head } = makeSignedBook();
  // The mark works: git itself, reading the history as the program once did, runs the book's checker.
  execFileSync("git", ["log", "--follow", "--numstat", "--", "livre.org"], { cwd: book, stdio: "ignore" });
  assertEqual(readdirSync(marks), ["gpg"], "git runs the signature checker the book ships");
  rmSync(join(marks, "gpg"));
  assert(!existsSync(join(book, "suivi_git.csv")), "no history yet: the opening rebuilds it");

  const app = await App.launch();
  try {
    await openBook(app, book);
    await app.waitFor(() => existsSync(join(book, "suivi_git.csv")), "the word history rebuilt at opening");
    const history = readFileSync(join(book, "suivi_git.csv"), "utf8").trim().split("\n");
    assertEqual(history.length, 3, `a header and one line per commit: ${history}`);
    assert(history[2].includes(`;${head};7;1;1`), `the signed commit's row: ${history[2]}`);
    await app.waitFor(() => app.exec(`return (window.__velmoraBook?.gitSuiviEntries ?? []).length === 2`), "the rows in the open book");
    await screenshot(app, "/tmp/velmora-e2e-received-repository.png");
    assertEqual(readdirSync(marks), [], "marks left by the repository's programs");
  } finally {
    await app.quit();
  }
  assertEqual(readdirSync(marks), [], "marks left by the repository's programs");
});

// A received book whose .git is a file naming the author's other repository: the opening
// question names that repository where it really lies. Refused, nothing of its history reaches
// the book, and asking for the history again says why; allowed, its commits are read.
test("a book whose .git names a repository outside it reads that history only after a yes in the opening question", async () => {
  const other = makeBook("* Journal\nUn texte privé.\n");
  const git = (args) =>
    execFileSync("git", ["-c", "user.name=Claire", "-c", "user.email=claire@example.org", ...args], { cwd: other, encoding: "utf8" });
  git(["init", "-q", "-b", "main", "."]);
  git(["add", "-A"]);
  git(["commit", "-q", "-m", "privé"]);
  const secret = git(["rev-parse", "HEAD"]).trim();
  const target = realpathSync(join(other, ".git"));
  const book = makeBook("* Chapitre\nIl pleuvait.\n");
  writeFileSync(join(book, ".git"), `gitdir: ${join(other, ".git")}\n`);

  const question = "Fichiers qui mènent hors du livre";
  const app = await App.launch();
  const opened = () => app.exec(`return !!window.__velmoraBook?.project && !window.__velmoraBook.bookLoading`);
  try {
    // Refused (Enter answers the question's default): the opening is over, and no history written.
    await submitBookFolder(app, book);
    answerWindow(question, ["key", "Return"]);
    await app.waitFor(opened, "the book open");
    const named = await app.exec(`return JSON.stringify(window.__velmoraBook.project.links_out.filter((link) => link.kind === "repository"))`);
    assertEqual(named, JSON.stringify([{ file: ".git", path: `${book}/.git`, target, kind: "repository" }]), "the repository the question names");
    assert(!existsSync(join(book, "suivi_git.csv")), "nothing of the other repository written at opening");
    const refusal = await app.exec(`return window.__velmoraStore.syncGitSuiviFromRepo().then(() => "lu", (error) => String(error))`);
    assertEqual(
      refusal,
      `.git mène hors du dossier du livre, vers le dépôt ${target} : son historique n'est pas lu sans votre accord.`,
      "asking for the history again",
    );
    assert(!existsSync(join(book, "suivi_git.csv")), "nothing written when asked again");

    // Allowed at the next opening: the other repository's commit is read into the book's history.
    await app.exec(`return window.__velmoraStore.closeProject().then(() => null)`);
    const field = await findElement(app, ".book-opener .path-field input");
    await app.call("POST", `/element/${field}/clear`, {});
    await submitBookFolder(app, book);
    answerWindow(question, ["key", "alt+a"]);
    await app.waitFor(opened, "the book open again");
    const history = readFileSync(join(book, "suivi_git.csv"), "utf8").trim().split("\n");
    assertEqual(history.length, 2, `a header and the other repository's commit: ${history}`);
    assert(history[1].includes(`;${secret};`), `the allowed repository's row: ${history[1]}`);
    await screenshot(app, "/tmp/velmora-e2e-repository-outside.png");
  } finally {
    await app.quit();
  }
});
