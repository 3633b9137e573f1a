import { languageLabel } from "../../book/translationFiles";
import { useI18n } from "../../i18n";
import { TranslationStatusBadge } from "./TranslationStatusBadge";
import { unitText, type SourceUnit, type TranslatedStatus, type UnitStatus } from "./translationUnits";
import { UnitName } from "./UnitName";

export interface UnitEditorProps {
  unit: SourceUnit;
  status: UnitStatus;
  sourceLang: string;
  lang: string;
  draftText: string;
  dirty: boolean;
  onDraft: (text: string) => void;
  /** A machine translation of this unit is under way. */
  busy: boolean;
  batchRunning: boolean;
  hasTranslation: boolean;
  onAutoTranslate: () => void;
  onSave: (status: TranslatedStatus) => void;
  onDelete: () => void;
}

/** One unit's source beside its translation, with the actions that write it. */
export function UnitEditor(props: UnitEditorProps) {
  const { t } = useI18n();
  const { unit, status, draftText } = props;
  const blank = draftText.trim() === "";
  return (
    <div className="trad-editor">
      <div className="trad-editor-head">
        <strong>
          <UnitName unit={unit} />
        </strong>
        <TranslationStatusBadge status={status} />
        {props.dirty && <span className="dirty-badge">{t("sidebar.unsaved")}</span>}
      </div>
      {status === "outdated" && <div className="warning-banner">{t("trad.outdatedHint")}</div>}
      <div className="trad-columns">
        <div className="trad-column">
          <h4>{t("trad.sourceColumn", { lang: languageLabel(props.sourceLang) })}</h4>
          <textarea readOnly lang={props.sourceLang} value={unitText(unit)} />
        </div>
        <div className="trad-column">
          <h4>{t("trad.targetColumn", { lang: languageLabel(props.lang) })}</h4>
          <textarea
            className="trad-target"
            spellCheck
            lang={props.lang}
            placeholder={t("trad.targetPlaceholder")}
            value={draftText}
            onChange={(event) => props.onDraft(event.target.value)}
          />
        </div>
      </div>
      <div className="trad-editor-actions">
        <button type="button" className="btn secondary small trad-auto" disabled={props.busy || props.batchRunning} onClick={props.onAutoTranslate}>
          <i className={`fa ${props.busy ? "fa-spinner fa-spin" : "fa-language"}`} aria-hidden="true" /> {t("trad.autoTranslate")}
        </button>
        <button type="button" className="btn secondary small trad-save-draft" disabled={blank} onClick={() => props.onSave("draft")}>
          <i className="fa fa-floppy-o" aria-hidden="true" /> {t("trad.saveDraft")}
        </button>
        <button type="button" className="btn primary small trad-validate" disabled={blank} onClick={() => props.onSave("validated")}>
          <i className="fa fa-check" aria-hidden="true" /> {t("trad.validate")}
        </button>
        {props.hasTranslation && (
          <button type="button" className="btn danger small" onClick={props.onDelete}>
            <i className="fa fa-trash" aria-hidden="true" /> {t("trad.delete")}
          </button>
        )}
      </div>
    </div>
  );
}
