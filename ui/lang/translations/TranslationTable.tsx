import { useState } from "react";
import { languageLabel } from "../../book/translationFiles";
import { useI18n } from "../../i18n";
import { TranslationStatusBadge } from "./TranslationStatusBadge";
import type { LanguageCounts, Units } from "./translationsModel";
import { translationStatus, type SourceUnit, type UnitStatus } from "./translationUnits";
import { UnitName } from "./UnitName";

export interface TranslationTableProps {
  sourceUnits: readonly SourceUnit[];
  sourceLang: string;
  langs: readonly string[];
  docs: ReadonlyMap<string, Units>;
  counts: (lang: string) => LanguageCounts;
  onOpen: (lang: string, key: string) => void;
}

const PROGRESS_ORDER: UnitStatus[] = ["validated", "draft", "outdated", "missing"];

/** Every unit of the file against every translation language. */
export function TranslationTable({ sourceUnits, sourceLang, langs, docs, counts, onOpen }: TranslationTableProps) {
  const { t } = useI18n();
  const [chaptersOnly, setChaptersOnly] = useState(false);
  if (langs.length === 0) return <p className="panel-hint trad-empty">{t("trad.noTranslation")}</p>;
  const rows = chaptersOnly ? sourceUnits.filter((unit) => unit.level === 1 || unit.level === 2) : sourceUnits;
  return (
    <div className="trad-table-wrap">
      <label className="checkbox-field">
        <input type="checkbox" checked={chaptersOnly} onChange={(event) => setChaptersOnly(event.target.checked)} />
        {t("trad.chaptersOnly")}
      </label>
      <table className="trad-table">
        <thead>
          <tr>
            <th>{t("trad.sectionColumn", { lang: languageLabel(sourceLang) })}</th>
            {langs.map((lang) => {
              const c = counts(lang);
              return (
                <th key={lang}>
                  {languageLabel(lang)}
                  <div className="trad-table-progress" title={t("trad.progressTitle", { ...c })}>
                    {PROGRESS_ORDER.map((status, i) => (
                      <span key={status}>
                        {i > 0 && "/"}
                        <span className={`trad-status-${status}`}>{c[status]}</span>
                      </span>
                    ))}
                  </div>
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {rows.map((unit) => (
            <tr key={unit.key} className={`trad-row-level-${Math.min(unit.level, 3)}`}>
              <td style={{ paddingLeft: `${0.5 + Math.max(0, unit.level - 1)}rem` }}>
                <UnitName unit={unit} />
              </td>
              {langs.map((lang) => (
                <td key={lang}>
                  <button type="button" className="trad-cell-btn" onClick={() => onOpen(lang, unit.key)}>
                    <TranslationStatusBadge status={translationStatus(unit, docs.get(lang)?.get(unit.key))} />
                  </button>
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <p className="panel-hint">{t("trad.tableHint")}</p>
    </div>
  );
}
