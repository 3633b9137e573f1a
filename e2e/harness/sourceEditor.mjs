// The source editor as the author reaches it: shown beside the preview, a line clicked, keys
// typed where the caret stands; and another program that saves a file where it stands.
import { closeSync, openSync, writeSync } from "node:fs";
import { pointerClickAt, sleep } from "./books.mjs";

// Keys typed where the caret stands, as a person types them ("\uE010" is End).
export async function typeKeys(app, text) {
  const actions = [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.call("DELETE", "/actions");
}

// Shows the source editor beside the preview: the options row's toggle of the code column.
export async function showCode(app) {
  await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-options-row button[aria-pressed]")`), "the options row");
  await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".org-editor .cm-content")`), "the source editor");
}

// A real click on the source editor's line that holds `text`, then the caret at its end. The
// line is found and measured in one step: the editor draws its lines anew at will.
export async function clickCodeLine(app, text) {
  const box = await app.waitFor(
    () =>
      app.exec(
        `const line = [...document.querySelectorAll(".org-editor .cm-line")].find((l) => l.textContent.includes(arguments[0]));
         if (!line) return null;
         line.scrollIntoView({ block: "nearest" });
         const r = line.getBoundingClientRect();
         return { x: Math.round(r.left + Math.min(r.width / 2, 40)), y: Math.round(r.top + r.height / 2) };`,
        text,
      ),
    `the source line « ${text} »`,
  );
  await pointerClickAt(app, box);
  await typeKeys(app, "\uE010");
}

/**
 * Another program saving `text` where the file stands, as many editors and sync tools do: the
 * file opened for writing (and so emptied), `before` ms, then the text in `parts` pieces with
 * `pause` ms between them, the file held open throughout.
 */
export async function saveInPlace(path, text, { before = 0, pause = 0, parts = 2 } = {}) {
  const bytes = Buffer.from(text, "utf8");
  const fd = openSync(path, "w");
  try {
    await sleep(before);
    for (let k = 0; k < parts; k++) {
      if (k > 0) await sleep(pause);
      writeSync(fd, bytes.subarray(Math.floor((bytes.length * k) / parts), Math.floor((bytes.length * (k + 1)) / parts)));
    }
  } finally {
    closeSync(fd);
  }
}
