import { languageLabel } from "../../book/translationFiles";
import { useI18n } from "../../i18n";
import type { BatchScope } from "./translationsModel";

export interface BatchProgress {
  done: number;
  total: number;
  current: string;
}

export interface BatchBarProps {
  lang: string;
  scope: BatchScope;
  onScope: (scope: BatchScope) => void;
  checkedCount: number;
  hasSelection: boolean;
  overwriteDrafts: boolean;
  onOverwriteDrafts: (on: boolean) => void;
  progress: BatchProgress | null;
  onRun: () => void;
  onCancel: () => void;
  fullFile: boolean;
  onToggleFullFile: () => void;
  fileName: string;
  onOpenInEmacs: () => void;
}

/** What to translate in one run, its progress, and the whole-file and Emacs ways to the file. */
export function BatchBar(props: BatchBarProps) {
  const { t } = useI18n();
  const { progress } = props;
  const running = progress !== null;
  return (
    <div className="trad-batch-bar">
      <select
        className="trad-scope-select"
        value={props.scope}
        disabled={running}
        onChange={(event) => props.onScope(event.target.value as BatchScope)}
      >
        <option value="all">{t("trad.scope.all")}</option>
        <option value="checked">{t("trad.scope.checked", { count: props.checkedCount })}</option>
        <option value="subtree" disabled={!props.hasSelection}>
          {t("trad.scope.subtree")}
        </option>
      </select>
      <label className="checkbox-field">
        <input
          type="checkbox"
          checked={props.overwriteDrafts}
          disabled={running}
          onChange={(event) => props.onOverwriteDrafts(event.target.checked)}
        />
        {t("trad.overwriteDrafts")}
      </label>
      {progress ? (
        <>
          <progress value={progress.done} max={progress.total} />
          <span className="panel-hint trad-progress-hint">
            {progress.done}/{progress.total} — {progress.current}
          </span>
          <button type="button" className="btn danger small" onClick={props.onCancel}>
            {t("common.cancel")}
          </button>
        </>
      ) : (
        <button type="button" className="btn primary small trad-run-batch" onClick={props.onRun}>
          <i className="fa fa-language" aria-hidden="true" /> {t("trad.runBatch", { lang: languageLabel(props.lang) })}
        </button>
      )}
      <span className="trad-spacer" />
      <button
        type="button"
        className={`btn small ${props.fullFile ? "primary" : "secondary"} trad-fullfile-toggle`}
        onClick={props.onToggleFullFile}
      >
        <i className="fa fa-file-text-o" aria-hidden="true" /> {t("trad.fullFile")}
      </button>
      <button type="button" className="btn secondary small" title={t("sidebar.openInEmacs", { file: props.fileName })} onClick={props.onOpenInEmacs}>
        <i className="fa fa-external-link" aria-hidden="true" /> Emacs
      </button>
    </div>
  );
}
