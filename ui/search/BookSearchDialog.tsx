// The book-wide search over the editor: a loose match over the lines of the six Org files and
// the names of the book's pictures; a hit opens its file at its line, or the moodboard.

import { useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../i18n";
import { useDebouncedValue } from "../platform/useDebouncedValue";
import { useBook, useBookStore } from "../book/BookContext";
import { FILE_KEYS } from "../book/bookTypes";
import { bookRelativePath, useBookImages } from "../book/pictures/bookImages";
import { searchableFile, searchBook, type SearchHit } from "./bookSearch";
import "./bookSearch.css";

// Under WebDriver the benchmarks time the search itself, apart from the dialog's drawing.
if (typeof navigator !== "undefined" && navigator.webdriver) {
  (window as { __velmoraBookSearch?: unknown }).__velmoraBookSearch = { searchBook, searchableFile };
}

/** The scan runs once the query has rested this long, never on each keystroke. */
const QUERY_SETTLE_MS = 120;

interface BookSearchDialogProps {
  open: boolean;
  onClose: () => void;
}

export function BookSearchDialog({ open, onClose }: BookSearchDialogProps) {
  // The query outlives a closing: a reopened search shows the last one.
  const [query, setQuery] = useState("");
  if (!open) return null;
  return <OpenSearch query={query} onQuery={setQuery} onClose={onClose} />;
}

function OpenSearch({ query, onQuery, onClose }: { query: string; onQuery: (query: string) => void; onClose: () => void }) {
  const { t } = useI18n();
  const { project } = useBook();
  const { getFileContent, setCurrentView, setCurrentFile, setEditLang, goToLine } = useBookStore();
  const { images, bookPath } = useBookImages();
  const inputRef = useRef<HTMLInputElement>(null);
  const settledQuery = useDebouncedValue(query, QUERY_SETTLE_MS);

  useEffect(() => inputRef.current?.focus(), []);

  const texts = FILE_KEYS.map((key) => getFileContent(key));
  const hits = useMemo(() => {
    if (!project || settledQuery.trim() === "") return [];
    const files = FILE_KEYS.map((key, k) => searchableFile(key, t(`files.${key}`), texts[k]));
    const pictures = images.map((path) => ({ path, relative: bookRelativePath(bookPath, path) }));
    return searchBook(settledQuery, files, pictures);
    // The texts are compared one by one: an unchanged text is the same string.
  }, [settledQuery, project, images, bookPath, t, ...texts]);

  const choose = async (hit: SearchHit) => {
    onClose();
    if (hit.fileKey === "image") {
      setCurrentView("moodboard");
      return;
    }
    setCurrentView("editor");
    setCurrentFile(hit.fileKey);
    // The hit's line is a line of the file itself, not of a translation being edited.
    try {
      await setEditLang(null);
    } finally {
      goToLine(hit.line);
    }
  };

  const noResult = query.trim() !== "" && settledQuery === query && hits.length === 0;
  return (
    <div className="book-search-overlay" onClick={onClose}>
      <div className="book-search-panel" role="dialog" aria-label="Recherche dans le livre" onClick={(event) => event.stopPropagation()}>
        <div className="book-search-header">
          <input
            ref={inputRef}
            className="book-search-input"
            type="text"
            placeholder="Rechercher dans tous les fichiers et images…"
            value={query}
            onChange={(event) => onQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape") onClose();
            }}
          />
          <button type="button" className="mention-close" onClick={onClose}>
            ×
          </button>
        </div>
        <p className="panel-hint book-search-hint">
          Correspondance floue · fichiers Org + noms d'images · <kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>F</kbd>
        </p>
        <ul className="book-search-results">
          {noResult && <li className="empty-msg">Aucun résultat.</li>}
          {hits.map((hit, k) => (
            <li key={`${k}-${hit.fileKey}-${hit.line}`}>
              <button type="button" className="book-search-hit" onClick={() => void choose(hit)}>
                <span className="book-search-file">{hit.fileLabel}</span>
                <span className="book-search-line">{hit.fileKey === "image" ? "image" : `L.${hit.line + 1}`}</span>
                <span className="book-search-excerpt">{hit.excerpt || "—"}</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
