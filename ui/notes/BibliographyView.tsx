// The book's BibTeX file as editable text beside the list of its entries: saved, replaced by
// an export from a reference manager, or created. What the author types reaches the book as
// the editor's changes and waits there until it is saved (or the view is left, or the book's
// writes are flushed); the rest of the text follows the file when another program rewrites it.
// A save whose lines another program changed too asks the author, as the forms do.

import { useEffect, useRef, useState, useMemo } from "react";
import { translate } from "../i18n";
import { useBook, useBookStore } from "../book/BookContext";
import { bibliographyPath, copyFile, createTextFile, readTextFile } from "../platform/commands";
import { askDialog, openDialog, singlePath } from "../platform/dialogs";
import { useDebouncedValue } from "../platform/useDebouncedValue";
import { WindowedList } from "../platform/WindowedList";
import { BibEditor } from "./BibEditor";
import { BIB_STARTER, parseBibEntries, type BibEntry } from "./bibliography";
import "./notes.css";

/** How the file stands: read (its text, null when it does not exist yet), or unreadable. */
type Loaded = { kind: "loading" } | { kind: "read" } | { kind: "unreadable"; error: string };

/** The list reads the typed text once typing has paused this long. */
const LIST_AFTER_TYPING_MS = 400;
/** A row of the list before it is drawn. */
const ENTRY_ROW_HEIGHT = 22;
const entryKey = (entry: BibEntry, position: number) => `${position}-${entry.key}`;

export function BibliographyView() {
  const { project, textOf, readOnlyFiles } = useBook();
  const { setBibliographyFile, trackFile, revisionOf, typeInFile, saveFile, hasUnsavedEdits, reloadFile } = useBookStore();
  const [path, setPath] = useState("");
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const bookPath = project?.path ?? "";
  const target = bibliographyPath(bookPath);
  // The file's latest text as the book holds it (watched for outside changes, the author's
  // typing included); null when absent.
  const onDisk = path === "" ? null : textOf(path);
  // A file leading out of the book that the author did not allow writing through is shown, not edited.
  const writable = loaded.kind === "read" && !readOnlyFiles.has(path);
  // An unreadable file shows nothing in place of its text: no starter that could pass for it.
  const text = loaded.kind === "unreadable" ? "" : (onDisk ?? BIB_STARTER);
  const changed = path !== "" && hasUnsavedEdits(path);

  /** Shows a file; `dropEdits`: what the author typed in it and did not save is dropped (a reload, an import). */
  const load = async (file: string, dropEdits = false, written?: string): Promise<void> => {
    setPath(file);
    setLoaded({ kind: "loading" });
    try {
      await trackFile(file, written);
      if (dropEdits && hasUnsavedEdits(file)) await reloadFile(file);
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

  // Typing not saved is written when the author leaves the view, rather than dropped; closing
  // the book or the window writes it with the book's other pending writes.
  const shownPath = useRef(path);
  shownPath.current = path;
  useEffect(
    () => () => {
      if (shownPath.current !== "") saveFile(shownPath.current).catch(() => undefined);
    },
    [saveFile],
  );

  // The list follows the file at once and the author's typing once it pauses: reading a
  // bibliography of thousands of entries at every key press is what made typing slow.
  const settledText = useDebouncedValue(text, LIST_AFTER_TYPING_MS);
  const listedText = changed ? settledText : text;
  const entries = useMemo(() => parseBibEntries(listedText), [listedText]);

  const fail = (reason: unknown) => {
    setSuccess(null);
    setError(String(reason));
  };

  const save = async () => {
    setSuccess(null);
    setError(null);
    try {
      // Said only once on disk: a change held for the author's choice is asked about, and a
      // write put off while another program writes the file is shown as waiting.
      if ((await saveFile(path)).kind === "written") setSuccess(translate("bibliography.saved"));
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
        await load(target, true);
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
      await load(target, true);
      setSuccess("Bibliographie importée dans references.bib");
    } catch (reason) {
      fail(reason);
    }
  };

  const create = async () => {
    try {
      // Creating never empties a references.bib that this view or another program wrote.
      let written: string | undefined;
      if ((await trackFile(target)) === null) {
        // Made new, never through whatever another program put there meanwhile.
        await createTextFile(target, BIB_STARTER);
        // Just written here: the editor takes it at once, with nothing to wait for.
        written = BIB_STARTER;
      }
      // The book's own from the moment it exists (the export reads it).
      setBibliographyFile(target);
      await load(target, false, written);
      setError(null);
      setSuccess(written !== undefined ? "Fichier references.bib créé." : "Le fichier references.bib existait déjà : il est ouvert tel quel.");
    } catch {
      // A failed creation shows nothing: the button stays offered.
    }
  };

  if (!project) return null;
  const shownFile = path.startsWith(`${bookPath}/`) ? path.slice(bookPath.length + 1) : path;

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
        Fichier : {shownFile}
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
        revision={revisionOf(path === "" ? null : path)}
        readOnly={!writable}
        onType={(value, changes, made) => (writable && path !== "" ? typeInFile(path, value, changes, made) : -1)}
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
