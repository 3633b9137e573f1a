// The book's BibTeX file as editable text beside the list of its entries: saved, replaced by
// an export from a reference manager, or created. The text here is the view's own copy until
// it is saved.

import { useEffect, useMemo, useRef, useState } from "react";
import { useBook } from "../BookContext";
import { registerCloseHook } from "../../shell/closeHook";
import { showToast } from "../../shell/toasts";
import { bibliographyPath, copyFile, createTextFile, readTextFile, writeTextFile } from "../../shell/commands";
import { askDialog, openDialog, singlePath } from "../../shell/dialogs";
import { BIB_STARTER, parseBibEntries } from "./bibliography";
import "./notes.css";

const MISSING_FILE = "(os error 2)";

/** The file's text, or null when it does not exist; other failures are thrown. */
async function readIfPresent(path: string): Promise<string | null> {
  try {
    return await readTextFile(path);
  } catch (error) {
    if (typeof error === "string" && error.endsWith(MISSING_FILE)) return null;
    throw error;
  }
}

export function BibliographyView() {
  const { project, setBibliographyFile } = useBook();
  const [path, setPath] = useState("");
  const [text, setText] = useState("");
  const [changed, setChanged] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const bookPath = project?.path ?? "";
  const target = bibliographyPath(bookPath);

  const load = async (file: string): Promise<void> => {
    setPath(file);
    try {
      setText(await readTextFile(file));
    } catch {
      setText(BIB_STARTER);
    }
    setChanged(false);
  };

  useEffect(() => {
    if (!project) return;
    void load(project.files.bibliography ?? bibliographyPath(project.path));
  }, [project]);

  // Edits not yet saved are written when the author leaves the view or closes the window,
  // rather than dropped.
  const unsaved = useRef({ changed, path, text });
  unsaved.current = { changed, path, text };
  useEffect(() => {
    const keep = async () => {
      const { changed: pending, path: file, text: typed } = unsaved.current;
      if (!pending || file === "") return;
      unsaved.current = { ...unsaved.current, changed: false };
      await writeTextFile(file, typed).catch((reason: unknown) => showToast(String(reason), "error"));
    };
    const removeCloseHook = registerCloseHook(keep);
    return () => {
      removeCloseHook();
      void keep();
    };
  }, []);

  const entries = useMemo(() => parseBibEntries(text), [text]);

  const fail = (reason: unknown) => {
    setSuccess(null);
    setError(String(reason));
  };

  const save = async () => {
    setSuccess(null);
    setError(null);
    try {
      await writeTextFile(path, text);
      setChanged(false);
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
      const [existing, incoming] = await Promise.all([readIfPresent(target), readTextFile(chosen)]);
      const replacesOther = (existing !== null && existing !== incoming) || (changed && path === target);
      if (replacesOther) {
        const agreed = await askDialog(`Remplacer le contenu actuel de references.bib par ${chosen} ?`, {
          title: "Importer une bibliographie",
          kind: "warning",
        });
        if (!agreed) return;
      }
      await copyFile(chosen, target);
      setPath(target);
      setText(await readTextFile(target));
      setChanged(false);
      setBibliographyFile(target);
      setSuccess("Bibliographie importée dans references.bib");
    } catch (reason) {
      fail(reason);
    }
  };

  const create = async () => {
    try {
      // Creating never empties a references.bib that this view or another program wrote.
      const existing = await readIfPresent(target);
      if (existing === null) await createTextFile(target, BIB_STARTER);
      setPath(target);
      setText(existing ?? BIB_STARTER);
      setChanged(false);
      setError(null);
      setBibliographyFile(target);
      setSuccess(existing === null ? "Fichier references.bib créé." : "Le fichier references.bib existait déjà : il est ouvert tel quel.");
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
          <button type="button" className="btn primary" disabled={!changed} onClick={() => void save()}>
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
      {error !== null && <div className="error-banner">{error}</div>}
      {error === null && success !== null && <div className="success-banner">{success}</div>}
      <textarea
        className="bib-editor"
        spellCheck={false}
        placeholder="@article{...}"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setChanged(true);
        }}
      />
      <div className="bib-entries-preview">
        <h3>Références ({entries.length})</h3>
        <ul className="bib-entry-list">
          {entries.map((entry, k) => (
            <li key={`${k}-${entry.key}`}>
              <code>{entry.key}</code> {entry.title || entry.author || "—"}
              {entry.year && <span className="bib-year"> {entry.year}</span>}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
