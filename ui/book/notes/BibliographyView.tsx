// The book's BibTeX file as editable text beside the list of its entries: saved, replaced by
// an export from a reference manager, or created. What the author types is the view's own
// until it is saved; untouched, the text follows the file when another program rewrites it.

import { useEffect, useMemo, useRef, useState } from "react";
import { translate } from "../../i18n";
import { useBook } from "../BookContext";
import { mergeLines } from "../edits/lineMerge";
import { registerCloseHook } from "../../platform/closeHook";
import { bibliographyPath, copyFile, createTextFile, readTextFile } from "../../platform/commands";
import { askDialog, openDialog, singlePath } from "../../platform/dialogs";
import { WindowedList } from "../../platform/WindowedList";
import { BibEditor } from "./BibEditor";
import { BIB_STARTER, parseBibEntries, type BibEntry } from "./bibliography";
import "./notes.css";

/** What the author typed, and the file's text it was typed over (null: the file did not exist). */
interface Typed {
  text: string;
  base: string | null;
}

/** How the file stands: read (its text, null when it does not exist yet), or unreadable. */
type Loaded = { kind: "loading" } | { kind: "read" } | { kind: "unreadable"; error: string };

/** The list reads the typed text once typing has paused this long. */
const LIST_AFTER_TYPING_MS = 400;
/** A row of the list before it is drawn. */
const ENTRY_ROW_HEIGHT = 22;
const entryKey = (entry: BibEntry, position: number) => `${position}-${entry.key}`;

function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function BibliographyView() {
  const { project, setBibliographyFile, trackFile, textOf, updateFile, addViewEditTaker } = useBook();
  const [path, setPath] = useState("");
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const [typed, setTyped] = useState<Typed | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const bookPath = project?.path ?? "";
  const target = bibliographyPath(bookPath);
  // The file's latest text as the book holds it (watched for outside changes); null when absent.
  const onDisk = path === "" ? null : textOf(path);
  const writable = loaded.kind === "read";
  // An unreadable file shows nothing in place of its text: no starter that could pass for it.
  const text = loaded.kind === "unreadable" ? "" : (typed?.text ?? onDisk ?? BIB_STARTER);
  const changed = typed !== null && typed.text !== (typed.base ?? BIB_STARTER);

  const load = async (file: string): Promise<void> => {
    setPath(file);
    setTyped(null);
    setLoaded({ kind: "loading" });
    try {
      await trackFile(file);
      setLoaded({ kind: "read" });
    } catch (reason) {
      // A file that exists but cannot be read is shown as such, never replaced by the starter.
      setLoaded({ kind: "unreadable", error: String(reason) });
    }
  };

  useEffect(() => {
    if (!project) return;
    void load(project.files.bibliography ?? bibliographyPath(project.path));
  }, [project?.path]);

  /**
   * Writes what the author typed on the file's latest text: another program's change of other
   * entries stays; a change of the very lines typed here is not overwritten, and the typed text
   * stays on screen.
   */
  const write = async (): Promise<boolean> => {
    const pending = live.current.typed;
    const file = live.current.path;
    if (!pending || file === "" || !live.current.writable) return true;
    await updateFile(file, (latest) => {
      if (latest === null || pending.base === null) return pending.text;
      const merged = mergeLines(pending.base, pending.text, latest);
      if (!merged.ok) throw translate("toast.changeHeld", { file: fileName(file) });
      return merged.text;
    });
    if (live.current.typed === pending) setTyped(null);
    return true;
  };

  // Edits not yet saved are written when the author leaves the view or closes the window or
  // the book, rather than dropped; never while the author is still here.
  const live = useRef({ typed, path, writable, changed, write });
  live.current = { typed, path, writable, changed, write };
  useEffect(() => {
    const keep = async () => {
      if (!live.current.changed) return;
      await live.current.write().catch((reason: unknown) => setError(String(reason)));
    };
    const removeCloseHook = registerCloseHook(keep);
    const removeTaker = addViewEditTaker(keep);
    return () => {
      removeCloseHook();
      removeTaker();
      void keep();
    };
  }, [addViewEditTaker]);

  // The list follows the file at once and the author's typing once it pauses: reading a
  // bibliography of thousands of entries at every key press is what made typing slow.
  const [typedListed, setTypedListed] = useState<string | null>(null);
  useEffect(() => {
    if (typed === null) return;
    const timer = setTimeout(() => setTypedListed(typed.text), LIST_AFTER_TYPING_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  useEffect(() => {
    if (typed === null) setTypedListed(null);
  }, [typed]);
  // While typing, until the first pause: the text the typing started from.
  const listedText = typed === null ? text : (typedListed ?? typed.base ?? BIB_STARTER);
  const entries = useMemo(() => parseBibEntries(listedText), [listedText]);


  const fail = (reason: unknown) => {
    setSuccess(null);
    setError(String(reason));
  };

  const save = async () => {
    setSuccess(null);
    setError(null);
    try {
      await write();
      setSuccess("Bibliographie enregistrée.");
    } catch (reason) {
      fail(reason);
    }
  };

  const importFile = async () => {
    let chosen: string | null;
    try {
      chosen = singlePath(
        await openDialog({
          title: "Importer un export BibTeX (Zotero, Better BibTeX…)",
          multiple: false,
          directory: false,
          filters: [{ name: "BibTeX", extensions: ["bib"] }],
          defaultPath: bookPath,
        }),
      );
    } catch (reason) {
      fail(reason);
      return;
    }
    if (chosen === null) return;
    setError(null);
    try {
      if (chosen === target) {
        await load(target);
        setSuccess("Fichier rechargé.");
        return;
      }
      // A references.bib that holds something else (or unsaved edits here) is not replaced
      // without the author's word.
      const [existing, incoming] = await Promise.all([trackFile(target), readTextFile(chosen)]);
      const replacesOther = (existing !== null && existing !== incoming) || (changed && path === target);
      if (replacesOther) {
        const agreed = await askDialog(`Remplacer le contenu actuel de references.bib par ${chosen} ?`, {
          title: "Importer une bibliographie",
          kind: "warning",
        });
        if (!agreed) return;
      }
      await copyFile(chosen, target);
      setBibliographyFile(target);
      await load(target);
      setSuccess("Bibliographie importée dans references.bib");
    } catch (reason) {
      fail(reason);
    }
  };

  const create = async () => {
    try {
      // Creating never empties a references.bib that this view or another program wrote.
      let created = false;
      if ((await trackFile(target)) === null) {
        // Made new, never through whatever another program put there meanwhile.
        await createTextFile(target, BIB_STARTER);
        created = true;
      }
      // The book's own from the moment it exists (the export reads it).
      setBibliographyFile(target);
      await load(target);
      setError(null);
      setSuccess(created ? "Fichier references.bib créé." : "Le fichier references.bib existait déjà : il est ouvert tel quel.");
    } catch {
      // A failed creation shows nothing: the button stays offered.
    }
  };

  if (!project) return null;
  const shownPath = path.startsWith(`${bookPath}/`) ? path.slice(bookPath.length + 1) : path;

  return (
    <div className="bibliography-view notes-view">
      <header className="view-header">
        <h2>Bibliographie</h2>
        <div className="view-header-actions">
          <button type="button" className="btn secondary" onClick={() => void importFile()}>
            Importer BibTeX / Zotero…
          </button>
          <button type="button" className="btn primary" disabled={!changed || !writable} onClick={() => void save()}>
            Enregistrer
          </button>
        </div>
      </header>
      <p className="panel-hint">
        Fichier <code>references.bib</code> à la racine du livre. Exportez depuis Zotero en BibTeX et importez-le ici. Citations dans{" "}
        <code>livre.org</code> : <code>[@cle-2020]</code>, <code>[voir @cle-2020, p. 42]</code>. Pandoc génère la bibliographie à la
        compilation EPUB.
      </p>
      <p className="panel-hint small">
        Fichier : {shownPath}
        {!project.files.bibliography && (
          <>
            {" · "}
            <button type="button" className="linkish-btn" onClick={() => void create()}>
              Créer references.bib
            </button>
          </>
        )}
      </p>
      {loaded.kind === "unreadable" && <div className="error-banner">{loaded.error}</div>}
      {error !== null && <div className="error-banner">{error}</div>}
      {error === null && success !== null && <div className="success-banner">{success}</div>}
      <BibEditor
        text={text}
        following={typed === null}
        readOnly={!writable}
        onType={(value) => setTyped((before) => ({ text: value, base: before ? before.base : onDisk }))}
      />
      <div className="bib-entries-preview">
        <h3>Références ({entries.length})</h3>
        {/* Only the entries near the list's visible part are drawn: a bibliography may hold thousands. */}
        <WindowedList
          className="bib-entry-list"
          role="list"
          items={entries}
          itemKey={entryKey}
          estimatedHeight={ENTRY_ROW_HEIGHT}
          renderItem={(entry) => (
            <div role="listitem" className="bib-entry">
              <code>{entry.key}</code> {entry.title || entry.author || "—"}
              {entry.year && <span className="bib-year"> {entry.year}</span>}
            </div>
          )}
        />
      </div>
    </div>
  );
}
