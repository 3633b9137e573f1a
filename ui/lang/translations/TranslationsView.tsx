/**
 * The translations view: one book file at a time, its units side by side with their
 * translation in each language, written by hand or by the translation server, unit by unit or
 * in batches, with a table of every unit's state across languages.
 *
 * Every write starts from the file's latest text (the editor's unsaved edits, else the disk)
 * and changes only what the author asked for, one write of a file after the other: a save, a
 * batch and a whole-file edit never undo each other, nor what another program wrote meanwhile.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useBook, useBookStore } from "../../book/BookContext";
import { FILE_KEYS, type FileKey } from "../../book/bookTypes";
import {
  bookSourceLanguage,
  fileBaseName,
  isTranslationLanguage,
  languageLabel,
  saveBookSourceLanguage,
  TRANSLATION_LANGUAGES,
  translationFilePath,
} from "../../book/translationFiles";
import { useI18n } from "../../i18n";
import { openInEmacs } from "../../platform/commands";
import { registerCloseHook } from "../../platform/closeHook";
import { askDialog } from "../../platform/dialogs";
import { errorText } from "../../platform/errorText";
import { showToast } from "../../platform/toasts";
import { ltLanguageCode, makeTranslateBatch } from "./libreTranslate";
import { translateUnit } from "./machineTranslation";
import { BatchBar, type BatchProgress } from "./BatchBar";
import { ServerPanel } from "./ServerPanel";
import { useTranslationServer } from "./useTranslationServer";
import { TranslationStatusBadge } from "./TranslationStatusBadge";
import {
  batchEdit,
  changeUnits,
  languageCounts,
  toggleChecked,
  unitsToTranslate,
  withoutUnit,
  withUnit,
  type BatchScope,
  type Units,
} from "./translationsModel";
import { TranslationTable } from "./TranslationTable";
import {
  mergeTranslationUnits,
  parseTranslationFile,
  PREAMBLE_KEY,
  SectionHashCache,
  serializeTranslationFile,
  splitSourceUnits,
  splitUnitText,
  translationStatus,
  unitText,
  type SourceUnit,
  type TranslatedStatus,
} from "./translationUnits";
import { UnitEditor } from "./UnitEditor";
import { UnitName } from "./UnitName";
import "./translations.css";

/**
 * Section hashes of each source file, kept while the page lives: the view shown again after an
 * edit hashes the edited sections only.
 */
const sectionHashes = new Map<string, SectionHashCache>();

function sectionHashesOf(path: string): SectionHashCache {
  let cache = sectionHashes.get(path);
  if (!cache) {
    cache = new SectionHashCache();
    sectionHashes.set(path, cache);
  }
  return cache;
}

// Under WebDriver the benchmarks reach the unit split and its caches the way the view does.
if (typeof navigator !== "undefined" && navigator.webdriver) {
  (window as { __velmoraTranslationUnits?: unknown }).__velmoraTranslationUnits = { splitSourceUnits, SectionHashCache, sectionHashes };
}


export function TranslationsView() {
  const book = useBook();
  if (!book.project) return null;
  return <TranslationsOfBook />;
}

function TranslationsOfBook() {
  const { t } = useI18n();
  const { project, currentFile, livreContent, textOf } = useBook();
  const { getFileContent, updateTranslationFile, addViewEditTaker, trackFile } = useBookStore();
  const bookPath = project!.path;

  const [tab, setTab] = useState<"edit" | "table">("edit");
  const [sourceLang, setSourceLang] = useState<string>(() => bookSourceLanguage(bookPath, livreContent));
  const [fileKey, setFileKey] = useState<FileKey>(() => (project!.files[currentFile] ? currentFile : "livre"));
  const [translationTexts, setTranslationTexts] = useState<ReadonlyMap<string, string>>(new Map());
  const [activeLang, setActiveLang] = useState<string | null>(null);
  const [newLang, setNewLang] = useState("");
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const [draftText, setDraftText] = useState("");
  const [dirty, setDirty] = useState(false);
  const [fullFile, setFullFile] = useState(false);
  const [fullText, setFullText] = useState("");
  const [scope, setScope] = useState<BatchScope>("all");
  const [overwriteDrafts, setOverwriteDrafts] = useState(false);
  const [progress, setProgress] = useState<BatchProgress | null>(null);
  const [unitBusy, setUnitBusy] = useState(false);
  const server = useTranslationServer();

  const sourceText = getFileContent(fileKey);
  const sourcePath = project!.files[fileKey] ?? "";
  const sourceUnits = useMemo(() => splitSourceUnits(sourceText, sectionHashesOf(sourcePath)), [sourceText, sourcePath]);
  const docs = useMemo(() => {
    const parsed = new Map<string, Units>();
    for (const [lang, text] of translationTexts) parsed.set(lang, parseTranslationFile(text).units);
    return parsed;
  }, [translationTexts]);
  const langs = TRANSLATION_LANGUAGES.map((language) => language.id as string).filter(
    (id) => translationTexts.has(id) && id !== sourceLang,
  );
  const newLangs = TRANSLATION_LANGUAGES.filter((language) => language.id !== sourceLang && !translationTexts.has(language.id));
  const pathOf = useCallback((lang: string) => translationFilePath(project!, fileKey, lang) ?? "", [project, fileKey]);
  const displayName = (lang: string) => `${fileBaseName(project!.files[fileKey] ?? "") || "livre"}.${lang}.org`;
  const counts = useCallback(
    (lang: string) => languageCounts(sourceUnits, docs.get(lang) ?? new Map()),
    [sourceUnits, docs],
  );

  // What async work needs to see as it is now, not as it was when it began.
  const live = useRef({ dirty, draftText, fullText, selectedKey, activeLang, sourceLang, docs });
  live.current = { dirty, draftText, fullText, selectedKey, activeLang, sourceLang, docs };
  /** Changes with the book and the file shown; results for another one are dropped. */
  const loadKey = useRef(0);
  const fullBase = useRef("");
  const cancelBatch = useRef(false);
  const batchRunning = useRef(false);

  useEffect(() => () => void (cancelBatch.current = true), []);

  useEffect(() => {
    void server.refreshServer();
  }, []);

  /** The file's latest text without changing it: null when it is absent or unreadable. */
  const readLatest = useCallback(
    async (path: string): Promise<string | null> => {
      let seen: string | null = null;
      try {
        await updateTranslationFile(path, (latest) => {
          seen = latest;
          return null;
        });
      } catch {
        return null;
      }
      return seen;
    },
    [updateTranslationFile],
  );

  // Loading the translations of the file shown.
  useEffect(() => {
    const key = ++loadKey.current;
    setSelectedKey(null);
    setChecked(new Set());
    setDirty(false);
    setFullFile(false);
    void (async () => {
      const found = new Map<string, string>();
      for (const language of TRANSLATION_LANGUAGES) {
        const path = pathOf(language.id);
        if (!path) continue;
        const text = await readLatest(path);
        if (text === null) continue;
        found.set(language.id, text);
        // Watched from now on: another program's change of it is shown here.
        await trackFile(path).catch(() => null);
      }
      if (key !== loadKey.current) return;
      setTranslationTexts(found);
      setActiveLang((active) => {
        if (active && found.has(active)) return active;
        const first = TRANSLATION_LANGUAGES.find((language) => language.id !== live.current.sourceLang && found.has(language.id));
        return first ? first.id : null;
      });
    })();
  }, [pathOf, readLatest]);

  // A translation file changed on disk by another program: the view shows what it holds now.
  const onDisk = TRANSLATION_LANGUAGES.map((language) => {
    const path = pathOf(language.id);
    return path ? textOf(path) : null;
  });
  useEffect(() => {
    setTranslationTexts((shown) => {
      let next = shown;
      TRANSLATION_LANGUAGES.forEach((language, k) => {
        const text = onDisk[k];
        if (text !== null && shown.has(language.id) && shown.get(language.id) !== text) next = new Map(next).set(language.id, text);
      });
      return next;
    });
  }, onDisk);

  /**
   * One change of a language's file, made on its latest text. The view then shows what the file
   * holds (written or not). Resolves to the text written, or null when nothing was.
   */
  const commit = async (lang: string, edit: (units: Units) => Units | null): Promise<string | null> => {
    const key = loadKey.current;
    // The file's own units, from the same drawing as its path: a batch outlives a change of file.
    const frame = { lang, sourceLang: live.current.sourceLang, sourceUnits };
    let latest: string | null = null;
    const written = await updateTranslationFile(pathOf(lang), (text) => {
      latest = text;
      return changeUnits(text, frame, edit);
    });
    const now = written ?? latest;
    if (now !== null && key === loadKey.current) setTranslationTexts((texts) => new Map(texts).set(lang, now));
    return written;
  };

  const mayDiscardDraft = async () => !live.current.dirty || (await askDialog(t("trad.discardDraft"), { kind: "warning" }));

  // The editor shows the translation of the unit and language chosen.
  useEffect(() => {
    const unit = selectedKey && activeLang ? live.current.docs.get(activeLang)?.get(selectedKey) : undefined;
    setDraftText(unit ? unitText(unit) : "");
    setDirty(false);
  }, [selectedKey, activeLang]);

  useEffect(() => {
    if (!fullFile) return;
    const text = activeLang ? (translationTexts.get(activeLang) ?? "") : "";
    fullBase.current = text;
    setFullText(text);
    // Only turning the mode on or another language starts the editor afresh.
  }, [fullFile, activeLang]);

  const selectedIndex = sourceUnits.findIndex((unit) => unit.key === selectedKey);
  const selected: SourceUnit | undefined = sourceUnits[selectedIndex];
  const activeUnits = activeLang ? docs.get(activeLang) : undefined;

  // --- actions ----------------------------------------------------------------------------------

  const chooseFile = async (key: FileKey) => {
    if (key === fileKey || !(await mayDiscardDraft())) return;
    setTranslationTexts(new Map());
    setFileKey(key);
  };

  const chooseSourceLang = (lang: string) => {
    if (!isTranslationLanguage(lang)) return;
    setSourceLang(lang);
    saveBookSourceLanguage(bookPath, lang);
    if (lang === activeLang) setActiveLang(null);
  };

  const chooseLang = async (lang: string) => {
    if (lang === activeLang || !(await mayDiscardDraft())) return;
    setActiveLang(lang);
  };

  const chooseUnit = async (key: string) => {
    if (key === selectedKey || !(await mayDiscardDraft())) return;
    setSelectedKey(key);
  };

  const openCell = async (lang: string, key: string) => {
    // A draft of another unit is never dropped without asking.
    if ((lang !== activeLang || key !== selectedKey) && !(await mayDiscardDraft())) return;
    setActiveLang(lang);
    setSelectedKey(key);
    setFullFile(false);
    setTab("edit");
  };

  const createTranslation = async () => {
    const lang = newLang;
    if (!lang) return;
    const key = loadKey.current;
    const created = serializeTranslationFile(lang, sourceLang, sourceUnits, new Map());
    let existing: string | null = null;
    try {
      // Only a file that does not exist is created: one that exists, readable or not, is kept.
      const written = await updateTranslationFile(pathOf(lang), (latest) => {
        existing = latest;
        return latest === null ? created : null;
      });
      const text = written ?? existing;
      if (key !== loadKey.current || text === null) return;
      setTranslationTexts((texts) => new Map(texts).set(lang, text));
      setActiveLang(lang);
      setNewLang("");
      setTab("edit");
      if (written !== null) showToast(t("trad.created", { lang: languageLabel(lang) }), "success");
    } catch (error) {
      showToast(errorText(error), "error");
    }
  };

  const saveUnit = async (status: TranslatedStatus) => {
    if (!selected || !activeLang) return;
    const source = selected;
    const draft = draftText;
    const { headingLine, body } = splitUnitText(draft, source.key === PREAMBLE_KEY, source.headingLine);
    try {
      await commit(activeLang, (units) => withUnit(units, source, { headingLine, body, status }));
      if (live.current.draftText === draft) setDirty(false);
      if (status === "validated") showToast(t("trad.validated"), "success");
    } catch (error) {
      showToast(errorText(error), "error");
    }
  };

  const deleteUnit = async () => {
    if (!selected || !activeLang || !(await askDialog(t("trad.confirmDelete"), { kind: "warning" }))) return;
    try {
      await commit(activeLang, (units) => withoutUnit(units, selected.key));
      setDraftText("");
      setDirty(false);
    } catch (error) {
      showToast(errorText(error), "error");
    }
  };

  const autoTranslate = async () => {
    if (!selected || !activeLang) return;
    const source = selected;
    const lang = activeLang;
    setUnitBusy(true);
    try {
      const offered = await server.ensureServer();
      if (!offered) return;
      const batch = makeTranslateBatch(server.settings, ltLanguageCode(sourceLang, offered), ltLanguageCode(lang, offered));
      const result = await translateUnit(source, lang, batch);
      if (live.current.selectedKey !== source.key || live.current.activeLang !== lang) return;
      setDraftText(unitText(result));
      setDirty(true);
    } catch (error) {
      showToast(errorText(error), "error", 8000);
    } finally {
      setUnitBusy(false);
    }
  };

  const runBatch = async () => {
    const lang = activeLang;
    if (!lang || batchRunning.current) return;
    batchRunning.current = true;
    cancelBatch.current = false;
    let done = 0;
    try {
      const latest = await readLatest(pathOf(lang));
      const units = latest === null ? new Map() : parseTranslationFile(latest).units;
      const taken = unitsToTranslate(sourceUnits, units, scope, checked, selectedKey, overwriteDrafts);
      if (taken.length === 0) {
        showToast(t("trad.nothingToDo"), "info");
        return;
      }
      const offered = await server.ensureServer();
      if (!offered) return;
      const batch = makeTranslateBatch(server.settings, ltLanguageCode(sourceLang, offered), ltLanguageCode(lang, offered));
      try {
        for (const source of taken) {
          if (cancelBatch.current) break;
          setProgress({ done, total: taken.length, current: source.key === PREAMBLE_KEY ? t("trad.preamble") : source.title });
          const result = await translateUnit(source, lang, batch);
          const written = await commit(lang, batchEdit(source, units.get(source.key), result));
          if (written === null) continue;
          const now = live.current;
          if (now.selectedKey === source.key && now.activeLang === lang && !now.dirty) setDraftText(unitText(result));
          done++;
        }
        showToast(t("trad.batchDone", { count: done }), "success");
      } catch (error) {
        showToast(t("trad.batchFailed", { count: done, error: errorText(error) }), "error", 10000);
      }
    } finally {
      batchRunning.current = false;
      setProgress(null);
    }
  };

  const saveFullFile = async ({ quiet = false } = {}) => {
    if (!activeLang) return;
    const lang = activeLang;
    const mine = fullText;
    const base = fullBase.current;
    const frame = { sourceLang, sourceUnits };
    const key = loadKey.current;
    try {
      // Units written meanwhile (a batch, the editor, another program) are merged in, not lost.
      const written = await updateTranslationFile(pathOf(lang), (latest) => {
        if (latest === null || latest === base || latest === mine) return mine;
        const merged = mergeTranslationUnits(parseTranslationFile(base), parseTranslationFile(mine), parseTranslationFile(latest));
        return serializeTranslationFile(lang, frame.sourceLang, frame.sourceUnits, merged);
      });
      if (written === null || key !== loadKey.current) return;
      fullBase.current = written;
      setTranslationTexts((texts) => new Map(texts).set(lang, written));
      if (live.current.fullText === mine) setFullText(written);
      if (!quiet) showToast(t("trad.fileSaved"), "success");
    } catch (error) {
      showToast(errorText(error), "error");
    }
  };

  const openFileInEmacs = () => {
    if (activeLang) openInEmacs(pathOf(activeLang)).catch((error: unknown) => showToast(errorText(error), "error"));
  };

  // --- drawing ---------------------------------------------------------------------------------

  // A draft the author has not touched follows its file.
  useEffect(() => {
    if (live.current.dirty) return;
    const unit = selectedKey && activeLang ? docs.get(activeLang)?.get(selectedKey) : undefined;
    if (unit) setDraftText(unitText(unit));
  }, [docs]);

  const statusOf = (unit: SourceUnit) => translationStatus(unit, activeUnits?.get(unit.key));

  // Leaving the view, closing the window or closing the book keeps what was typed: a section's
  // unsaved text as a draft, the whole file's as it stands (merged like a save). The book asks
  // for it before it flushes its writes (closing the book or the window), and waits for the
  // write. Its watch of outside changes never asks: a draft reaches the disk when the author
  // saves it or leaves, not while it is being typed.
  const leaving = useRef((_quiet: boolean): Promise<void> => Promise.resolve());
  leaving.current = async (quiet) => {
    if (fullFile && fullText !== fullBase.current) await saveFullFile({ quiet });
    else if (!fullFile && dirty) await saveUnit("draft");
  };
  useEffect(() => {
    const removeCloseHook = registerCloseHook(() => leaving.current(false));
    const removeTaker = addViewEditTaker(() => leaving.current(true));
    return () => {
      removeCloseHook();
      removeTaker();
      void leaving.current(false);
    };
  }, [addViewEditTaker]);

  return (
    <div className="translations-view">
      <header className="view-header">
        <div>
          <h2>{t("trad.title")}</h2>
          <p className="panel-hint">{t("trad.subtitle")}</p>
        </div>
        <div className="trad-tabs">
          <button type="button" className={`btn small ${tab === "edit" ? "primary" : "secondary"}`} onClick={() => setTab("edit")}>
            <i className="fa fa-pencil" aria-hidden="true" /> {t("trad.tabEdit")}
          </button>
          <button type="button" className={`btn small ${tab === "table" ? "primary" : "secondary"}`} onClick={() => setTab("table")}>
            <i className="fa fa-table" aria-hidden="true" /> {t("trad.tabTable")}
          </button>
        </div>
      </header>

      <div className="trad-toolbar">
        <label className="trad-inline-field">
          {t("trad.file")}
          <select className="trad-file-select" value={fileKey} onChange={(event) => void chooseFile(event.target.value as FileKey)}>
            {FILE_KEYS.filter((key) => project!.files[key]).map((key) => (
              <option key={key} value={key}>
                {t(`files.${key}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="trad-inline-field">
          {t("trad.sourceLang")}
          <select className="trad-source-select" value={sourceLang} onChange={(event) => chooseSourceLang(event.target.value)}>
            {TRANSLATION_LANGUAGES.map((language) => (
              <option key={language.id} value={language.id}>
                {language.label}
              </option>
            ))}
          </select>
        </label>
        <div className="trad-lang-switch">
          {langs.map((lang) => (
            <button
              key={lang}
              type="button"
              data-lang={lang}
              className={`trad-lang-btn${lang === activeLang ? " active" : ""}`}
              onClick={() => void chooseLang(lang)}
            >
              {languageLabel(lang)} <span className="trad-lang-pct">{counts(lang).percent}%</span>
            </button>
          ))}
        </div>
        {newLangs.length > 0 && (
          <div className="trad-new">
            <select className="trad-new-select" value={newLang} onChange={(event) => setNewLang(event.target.value)}>
              <option value="">{t("trad.newLangPlaceholder")}</option>
              {newLangs.map((language) => (
                <option key={language.id} value={language.id}>
                  {language.label}
                </option>
              ))}
            </select>
            <button type="button" className="btn secondary small trad-create" disabled={!newLang} onClick={() => void createTranslation()}>
              <i className="fa fa-plus" aria-hidden="true" /> {t("trad.create")}
            </button>
          </div>
        )}
      </div>

      <ServerPanel server={server} />

      {tab === "table" ? (
        <TranslationTable sourceUnits={sourceUnits} sourceLang={sourceLang} langs={langs} docs={docs} counts={counts} onOpen={(lang, key) => void openCell(lang, key)} />
      ) : !activeLang ? (
        <p className="panel-hint trad-empty">{t("trad.noTranslation")}</p>
      ) : (
        <>
          <BatchBar
            lang={activeLang}
            scope={scope}
            onScope={setScope}
            checkedCount={checked.size}
            hasSelection={!!selected}
            overwriteDrafts={overwriteDrafts}
            onOverwriteDrafts={setOverwriteDrafts}
            progress={progress}
            onRun={() => void runBatch()}
            onCancel={() => (cancelBatch.current = true)}
            fullFile={fullFile}
            onToggleFullFile={() => setFullFile((on) => !on)}
            fileName={displayName(activeLang)}
            onOpenInEmacs={openFileInEmacs}
          />

          {fullFile ? (
            <div className="trad-fullfile">
              <p className="panel-hint">{t("trad.fullFileHint")}</p>
              <textarea spellCheck lang={activeLang} value={fullText} onChange={(event) => setFullText(event.target.value)} />
              <div className="export-actions">
                <button type="button" className="btn primary" onClick={() => void saveFullFile()}>
                  {t("common.save")}
                </button>
              </div>
            </div>
          ) : (
            <div className="trad-layout">
              <div className="trad-unit-list">
                {sourceUnits.map((unit, index) => (
                  <div
                    key={unit.key}
                    data-key={unit.key}
                    className={`trad-unit-row${unit.key === selectedKey ? " selected" : ""}`}
                    style={{ paddingLeft: `${0.4 + Math.max(0, unit.level - 1) * 0.9}rem` }}
                  >
                    <input
                      type="checkbox"
                      aria-label={t("trad.checkSection")}
                      title={t("trad.checkSection")}
                      checked={checked.has(unit.key)}
                      onChange={() => setChecked((current) => toggleChecked(current, sourceUnits, index))}
                    />
                    <button type="button" className="trad-unit-title" onClick={() => void chooseUnit(unit.key)}>
                      <UnitName unit={unit} />
                    </button>
                    <TranslationStatusBadge status={statusOf(unit)} />
                  </div>
                ))}
              </div>
              {selected ? (
                <UnitEditor
                  unit={selected}
                  status={statusOf(selected)}
                  sourceLang={sourceLang}
                  lang={activeLang}
                  draftText={draftText}
                  dirty={dirty}
                  onDraft={(text) => {
                    setDraftText(text);
                    setDirty(true);
                  }}
                  busy={unitBusy}
                  batchRunning={progress !== null}
                  hasTranslation={!!activeUnits?.has(selected.key)}
                  onAutoTranslate={() => void autoTranslate()}
                  onSave={(status) => void saveUnit(status)}
                  onDelete={() => void deleteUnit()}
                />
              ) : (
                <p className="panel-hint">{t("trad.pickSection")}</p>
              )}
            </div>
          )}
        </>
      )}
    </div>
  );
}
