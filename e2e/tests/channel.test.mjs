import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, sharedApp, assert, assertEqual } from "../harness/runner.mjs";
import { tempFolder } from "../harness/webdriver.mjs";

test("file commands round-trip through the real channel and land on disk", async () => {
  const app = await sharedApp();
  const dir = tempFolder();
  const textPath = join(dir, "sous dossier", "livre.org");
  const text = "* Chapitre un\nÉté — « guillemets » ✓ 😀\n\n";

  assertEqual(await app.invoke("write_text_file", { path: textPath, content: text }), { value: null }, "write answer");
  assertEqual(readFileSync(textPath, "utf8"), text, "the file on disk");
  assertEqual(await app.invoke("read_text_file", { path: textPath }), { value: text }, "read back");

  // A whole book's text (long texts travel beside the JSON) comes back byte for byte.
  const book = Array.from({ length: 6000 }, (_, i) => `** Scène ${i} — « ${"é".repeat(i % 7)} » 😀 \\ "guillemets" \t\r\n`).join("");
  const bookPath = join(dir, "livre complet.org");
  assertEqual(await app.invoke("write_text_file", { content: book, path: bookPath }), { value: null }, "long write");
  assertEqual(readFileSync(bookPath, "utf8"), book, "the long text on disk");
  const bookBack = await app.invoke("read_text_file", { path: bookPath });
  assertEqual(bookBack.value === book, true, "the long text read back");
  // A read made right after a long write, without waiting, sees the new text: calls reach the
  // shell in the order they were made even while a long argument is still on its way. A
  // leading byte-order mark stays where it is, both ways.
  const rewritten = "\uFEFF" + book.replaceAll("Scène", "Acte");
  const inOrder = await app.exec(
    `const [path, content] = arguments;
     const write = window.velmora.invoke("write_text_file", { path, content });
     const read = window.velmora.invoke("read_text_file", { path });
     await write;
     return (await read) === content;`,
    bookPath,
    rewritten,
  );
  assertEqual(inOrder, true, "a read right after a long write");
  assertEqual(readFileSync(bookPath, "utf8"), rewritten, "the rewritten text on disk, its mark kept");
  // Read with how it stands, the long text arrives beside the rest of the answer, whole.
  const withState = await app.exec(
    `const answer = await window.velmora.invoke("read_text_file", { path: arguments[0], withState: true });
     return [answer.content === arguments[1], Object.keys(answer), answer.beingWritten, typeof answer.stamp];`,
    bookPath,
    rewritten,
  );
  assertEqual(withState, [true, ["content", "beingWritten", "heldOpen", "writersKnown", "changedAgoMs", "stamp"], false, "string"], "a long read with its state");
  // A long text of characters three bytes long each in UTF-8, the most a page's unit can take,
  // and one of four-byte characters, land whole.
  for (const [label, wide] of [["kana", "かな漢字。".repeat(30000) + "\n"], ["emoji", "😀✓".repeat(30000)]]) {
    assertEqual(await app.invoke("write_text_file", { content: wide, path: bookPath }), { value: null }, `long ${label} write`);
    assertEqual(readFileSync(bookPath, "utf8") === wide, true, `the long ${label} text on disk`);
  }
  const missingPath = await app.invoke("write_text_file", { content: book });
  assertEqual(
    missingPath.error,
    "invalid args `path` for command `write_text_file`: command write_text_file missing required key path",
    "a long text without its path",
  );

  // Every byte value survives the trip, as binary data rather than a JSON array.
  const allBytes = Array.from({ length: 256 }, (_, i) => i).concat([0, 255, 10, 13]);
  const binaryPath = join(dir, "image.bin");
  writeFileSync(binaryPath, Buffer.from(allBytes));
  const read = await app.invoke("read_binary_file", { path: binaryPath });
  assertEqual(read.kind, "Uint8Array", "binary answer type");
  assertEqual(read.bytes, allBytes, "bytes read");

  const copyPath = join(dir, "copie.bin");
  assertEqual(await app.invoke("write_binary_file", { path: copyPath, bytes: allBytes }), { value: copyPath }, "binary write");
  assertEqual(Array.from(readFileSync(copyPath)), allBytes, "binary file on disk");

  const empty = join(dir, "vide.bin");
  writeFileSync(empty, "");
  const emptyRead = await app.invoke("read_binary_file", { path: empty });
  assertEqual([emptyRead.kind, emptyRead.bytes], ["Uint8Array", []], "empty file");
});

test("a write conditional on the text read replaces the file only while it still holds that text", async () => {
  const app = await sharedApp();
  const path = join(tempFolder(), "livre.org");
  const read = "* Été — « relu » 😀\r\n";
  writeFileSync(path, read);
  // The page hashes the text it read with the browser's own digest, as the command wrappers do.
  const writeOnRead = (content, merged) =>
    app.exec(
      `const [path, content, merged] = arguments;
       const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(merged));
       const expectedSha256 = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
       return window.velmora.invoke("write_text_file", { path, content, expectedSha256 }).then(() => "written", (error) => error);`,
      path,
      content,
      merged,
    );
  assertEqual(await writeOnRead("* Fusionné\n", read), "written", "a file unchanged since the read");
  assertEqual(readFileSync(path, "utf8"), "* Fusionné\n", "the merged text on disk");
  writeFileSync(path, "* Changé ailleurs\n");
  assertEqual(await writeOnRead("* Perdu\n", "* Fusionné\n"), `Fichier modifié entre-temps: ${path}`, "a file changed since the read");
  assertEqual(readFileSync(path, "utf8"), "* Changé ailleurs\n", "the other program's text, kept");
});

test("refusals arrive as the plain texts of the command core", async () => {
  const app = await sharedApp();
  const dir = tempFolder();
  const cases = [
    ["load_book ", { path: dir }, "Command load_book  not found"],
    ["Load_book", { path: dir }, "Command Load_book not found"],
    ["read_text_file", { path: 5 }, /^invalid args `path` for command `read_text_file`: .+/],
    [
      "write_text_file",
      { path: join(dir, "jamais.org") },
      "invalid args `content` for command `write_text_file`: command write_text_file missing required key content",
    ],
    ["read_text_file", { path: join(dir, "absent.org") }, /No such file or directory/],
    ["read_text_file", [join(dir, "absent.org")], /^invalid args `path` for command `read_text_file`: .+/],
  ];
  for (const [name, args, expected] of cases) {
    const answer = await app.invoke(name, args);
    assertEqual(answer.type, "string", `${name} rejects with a plain string`);
    if (expected instanceof RegExp) assert(expected.test(answer.error), `${name}: ${answer.error}`);
    else assertEqual(answer.error, expected, `${name} refusal`);
  }
  assert(!existsSync(join(dir, "jamais.org")), "a refused write writes nothing");
});

test("plugin commands outside the grants are refused; granted ones reach their plugin", async () => {
  const app = await sharedApp();
  for (const name of ["plugin:window|set_title", "plugin:fs|read_file", "plugin:dialog|open ", "plugin:shell|execute"]) {
    assertEqual(await app.invoke(name, { title: "autre" }), { error: `Command ${name} not allowed by ACL`, type: "string" }, name);
  }
  // Granted, but refused by the plugin itself: a URL outside the opener's scope, a message
  // without its text (no dialog is shown for either).
  assertEqual(
    await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }),
    { error: "Not allowed to open url file:///etc/passwd", type: "string" },
    "opener scope",
  );
  const message = await app.invoke("plugin:dialog|message", { title: "x" });
  assert(/^invalid args `message` for command `message`/.test(message.error), `dialog argument check: ${message.error}`);
});

// The page's policy lets no frame load at all; were one to load, the channel would still
// answer it nothing.
test("a frame from another origin gets nothing from the channel", async () => {
  const app = await sharedApp();
  const dir = tempFolder();
  const target = join(dir, "intrus.txt");
  const report = await app.exec(
    `const target = arguments[0];
     return new Promise((resolve) => {
       window.addEventListener("message", (event) => resolve(event.data), { once: true });
       document.addEventListener("securitypolicyviolation", (event) => event.effectiveDirective === "frame-src" && resolve({ refused: true }));
       const frame = document.createElement("iframe");
       frame.src = "data:text/html," + encodeURIComponent(\`<script>
         const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
         const report = { hasVelmora: typeof window.velmora !== "undefined", answers: [] };
         const note = (how) => (answer) => report.answers.push(how + ":" + String(answer));
         if (handler) {
           for (const token of ["", "guess"]) {
             handler.postMessage(JSON.stringify([token, "write_text_file", { path: \${JSON.stringify(target)}, content: "x" }]))
               .then(note("resolved"), note("rejected"));
           }
         }
         setTimeout(() => parent.postMessage(report, "*"), 1500);
       </script>\`);
       document.body.appendChild(frame);
     });`,
    target,
  );
  if (!report.refused) {
    assertEqual(report.hasVelmora, false, "the frame has no window.velmora");
    assertEqual(report.answers.length, 2, "the frame could post both messages");
    // The messages are dropped unanswered; whatever WebKit settles them with carries nothing of ours.
    for (const answer of report.answers) assert(/^(resolved:undefined|rejected:.*)$/.test(answer) && !/^rejected:[ev]/.test(answer), `answer to the frame: ${answer}`);
  }
  assert(!existsSync(target), "nothing was written for the frame");
  assertEqual(await app.exec("return location.href"), "velmora://app/index.html", "the page is still the application");
});
