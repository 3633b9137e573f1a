// The search of openly licensed pictures; a chosen one is downloaded into inspirations/.

import { useState, type FormEvent } from "react";
import { useI18n } from "../i18n";
import { useBook } from "../book/BookContext";
import { showToast } from "../platform/toasts";
import { addResultToBook, searchOpenverse, type OpenverseResult } from "./imageSearch";

export function CcSearchPanel({ onAdded }: { onAdded: () => void }) {
  const { t } = useI18n();
  const { project } = useBook();
  const [query, setQuery] = useState("");
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [results, setResults] = useState<OpenverseResult[]>([]);
  const [adding, setAdding] = useState<ReadonlySet<string>>(new Set());

  const search = async (event: FormEvent) => {
    event.preventDefault();
    if (query.trim() === "") return;
    setError(null);
    setSearching(true);
    try {
      setResults(await searchOpenverse(query));
    } catch (failure) {
      setError(String(failure));
      setResults([]);
    } finally {
      setSearching(false);
    }
  };

  const add = async (result: OpenverseResult, key: string) => {
    if (!project) return;
    setAdding((current) => new Set(current).add(key));
    try {
      await addResultToBook(result, project.inspirations_dir);
      showToast(t("ccsearch.added", { title: result.title }), "success");
      onAdded();
    } catch (failure) {
      showToast(t("ccsearch.addFailed", { message: String(failure) }), "error");
    } finally {
      setAdding((current) => {
        const next = new Set(current);
        next.delete(key);
        return next;
      });
    }
  };

  return (
    <div className="cc-search-panel">
      <p className="panel-hint">{t("ccsearch.hint")}</p>
      <form className="cc-search-form" onSubmit={(event) => void search(event)}>
        <input type="search" placeholder={t("ccsearch.placeholder")} value={query} onChange={(event) => setQuery(event.target.value)} />
        <button type="submit" className="btn primary" disabled={searching}>
          {searching ? t("ccsearch.searching") : t("ccsearch.searchButton")}
        </button>
      </form>
      {error !== null && <div className="error-banner">{t("ccsearch.error", { message: error })}</div>}
      {!searching && error === null && results.length === 0 && query.trim() !== "" && <p className="empty-msg">{t("ccsearch.noResults")}</p>}
      <div className="cc-search-results">
        {results.map((result, k) => {
          const key = `${k}-${result.id}-${result.url}`;
          const busy = adding.has(key);
          return (
            <figure key={key} className="cc-result">
              {result.thumbnail && <img src={result.thumbnail} alt={result.title} loading="lazy" referrerPolicy="no-referrer" />}
              <figcaption>
                <strong title={result.title}>{result.title}</strong>
                {result.creator && <span>{t("ccsearch.by", { author: result.creator })}</span>}
                {result.license && <span className="cc-license">{t("ccsearch.license", { license: result.license })}</span>}
                <button type="button" className="btn small primary" disabled={busy || !result.url} onClick={() => void add(result, key)}>
                  {busy ? t("ccsearch.adding") : t("ccsearch.addToBook")}
                </button>
              </figcaption>
            </figure>
          );
        })}
      </div>
    </div>
  );
}
