/**
 * The settings view: interface language, colour theme, plot nesting depth, the author's own
 * thesaurus folder with the thesauri found, and the LanguageTool server's address.
 */
import { useEffect, useState } from "react";
import { setUiLanguage, UI_LANGUAGES, useI18n } from "../i18n";
import { loadIntrigueMaxDepth, MAX_INTRIGUE_DEPTH, MIN_INTRIGUE_DEPTH, saveIntrigueMaxDepth } from "../plots/plotDepth";
import { languageLabel } from "../book/translationFiles";
import { DEFAULT_GRAMMAR_SETTINGS, loadGrammarSettings, saveLanguageToolUrl } from "../lang/grammar/grammarSettings";
import { listThesaurusLanguages, loadThesaurusDir, saveThesaurusDir } from "../lang/thesaurus/thesaurusFolder";
import { applyTheme, loadTheme, saveTheme, THEME_CHANGED_EVENT, THEMES, type ThemeId } from "../platform/themes";
import "./sidebar.css";

/** The thesauri are listed once the folder field has rested this long. */
export const THESAURUS_LISTING_DELAY_MS = 300;

/** The depth field's number: an emptied field counts as 0, which the store raises to 1. */
export function depthFieldValue(text: string): number {
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

function useThesaurusListing(folder: string): Array<[string, string]> | null {
  const [listing, setListing] = useState<Array<[string, string]> | null>(null);
  useEffect(() => {
    let current = true;
    const timer = setTimeout(() => {
      listThesaurusLanguages()
        .then((pairs) => current && setListing(Array.isArray(pairs) ? pairs : []))
        .catch(() => current && setListing([]));
    }, THESAURUS_LISTING_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [folder]);
  return listing;
}

export function SettingsView() {
  const { t, lang } = useI18n();
  const [theme, setTheme] = useState<ThemeId>(loadTheme);
  const [depth, setDepth] = useState(loadIntrigueMaxDepth);
  const [folder, setFolder] = useState(loadThesaurusDir);
  const listing = useThesaurusListing(folder);
  const [languageToolUrl, setLanguageToolUrl] = useState(() => loadGrammarSettings().languageToolUrl);

  useEffect(() => {
    const onThemeChanged = () => setTheme(loadTheme());
    window.addEventListener(THEME_CHANGED_EVENT, onThemeChanged);
    return () => window.removeEventListener(THEME_CHANGED_EVENT, onThemeChanged);
  }, []);

  const chooseTheme = (id: ThemeId) => {
    setTheme(id);
    saveTheme(id);
    applyTheme(id);
  };

  return (
    <div className="settings-view">
      <div className="view-header">
        <h2>{t("settings.title")}</h2>
        <p className="panel-hint">{t("settings.subtitle")}</p>
      </div>

      <section className="settings-section">
        <h3>{t("settings.languageSection")}</h3>
        <div className="settings-buttons">
          {UI_LANGUAGES.map((language) => (
            <button
              type="button"
              key={language.id}
              className={`btn ${language.id === lang ? "primary" : "secondary"}`}
              onClick={() => setUiLanguage(language.id)}
            >
              {language.label}
            </button>
          ))}
        </div>
        <p className="hint">{t("settings.languageHint")}</p>
      </section>

      <section className="settings-section">
        <h3>{t("settings.themeSection")}</h3>
        <div className="settings-buttons">
          {THEMES.map((entry) => (
            <button
              type="button"
              key={entry.id}
              data-theme-id={entry.id}
              className={`btn ${entry.id === theme ? "primary" : "secondary"}`}
              onClick={() => chooseTheme(entry.id)}
            >
              {entry.label}
            </button>
          ))}
        </div>
      </section>

      <section className="settings-section">
        <h3>{t("settings.intrigueSection")}</h3>
        <input
          type="number"
          className="intrigue-depth-input"
          min={MIN_INTRIGUE_DEPTH}
          max={MAX_INTRIGUE_DEPTH}
          value={depth}
          onChange={(event) => setDepth(saveIntrigueMaxDepth(depthFieldValue(event.target.value)))}
        />
        <p className="hint">{t("settings.intrigueHint")}</p>
      </section>

      <section className="settings-section">
        <h3>{t("settings.thesaurusSection")}</h3>
        <label className="path-field">
          <span>{t("settings.thesaurusDir")}</span>
          <input
            type="text"
            spellCheck={false}
            placeholder="/usr/share/mythes"
            value={folder}
            onChange={(event) => {
              setFolder(event.target.value);
              saveThesaurusDir(event.target.value);
            }}
          />
        </label>
        {listing !== null && (
          <ul className="thesaurus-found">
            {listing.length === 0 ? (
              <li>{t("settings.thesaurusNone")}</li>
            ) : (
              listing.map(([code, path]) => (
                <li key={`${code}:${path}`}>
                  <strong>{languageLabel(code)}</strong> — <code>{path}</code>
                </li>
              ))
            )}
          </ul>
        )}
        <p className="hint">{t("settings.thesaurusHint")}</p>
      </section>

      <section className="settings-section">
        <h3>{t("settings.grammarSection")}</h3>
        <label className="path-field languagetool-url">
          <span>{t("settings.languageToolUrl")}</span>
          <input
            type="text"
            spellCheck={false}
            placeholder={DEFAULT_GRAMMAR_SETTINGS.languageToolUrl}
            value={languageToolUrl}
            onChange={(event) => {
              setLanguageToolUrl(event.target.value);
              saveLanguageToolUrl(event.target.value);
            }}
          />
        </label>
        <p className="hint">{t("settings.grammarHint")}</p>
      </section>
    </div>
  );
}
