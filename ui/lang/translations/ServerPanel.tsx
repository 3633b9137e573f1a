import { useI18n } from "../../i18n";
import { isLocalUrl } from "./libreTranslate";
import type { TranslationServer } from "./useTranslationServer";

/** The collapsible panel of the translation server: address, key, container and state. */
export function ServerPanel({ server }: { server: TranslationServer }) {
  const { t } = useI18n();
  const { settings, ltLanguages, ltError, containerState, containerBusy, warmingUp, waiting } = server;
  const local = isLocalUrl(settings.url);
  return (
    <>
      <details className="trad-lt-panel">
        <summary>
          <span className={`trad-lt-dot ${ltLanguages ? "ok" : "ko"}`} />
          {t("trad.lt.title")} — {ltLanguages ? t("trad.lt.online", { count: ltLanguages.length }) : t("trad.lt.offline")}
        </summary>
        <div className="trad-lt-body">
          <label className="trad-inline-field">
            {t("trad.lt.url")}
            <input type="text" value={settings.url} onChange={(event) => server.setSettings({ url: event.target.value })} />
          </label>
          <label className="trad-inline-field">
            {t("trad.lt.apiKey")}
            <input
              type="password"
              value={settings.apiKey}
              placeholder={t("trad.lt.apiKeyPlaceholder")}
              onChange={(event) => server.setSettings({ apiKey: event.target.value })}
            />
          </label>
          <div className="trad-lt-actions">
            <button type="button" className="btn secondary small" onClick={() => void server.refreshServer()}>
              <i className="fa fa-refresh" aria-hidden="true" /> {t("trad.lt.check")}
            </button>
            {containerState === "running" ? (
              <button type="button" className="btn secondary small" disabled={containerBusy} onClick={() => void server.toggleContainer(false)}>
                <i className="fa fa-stop" aria-hidden="true" /> {t("trad.lt.stop")}
              </button>
            ) : (
              <button
                type="button"
                className="btn secondary small trad-lt-start"
                // The container serves this machine only: a distant address is not its server.
                disabled={containerBusy || containerState === "unavailable" || !local}
                title={local ? undefined : t("trad.lt.remoteAddress")}
                onClick={() => void server.toggleContainer(true)}
              >
                <i className={`fa ${containerBusy ? "fa-spinner fa-spin" : "fa-play"}`} aria-hidden="true" /> {t("trad.lt.start")}
              </button>
            )}
            <span className="panel-hint">
              {t("trad.lt.container")} : {containerState ? t(`trad.lt.state.${containerState}`) : "…"}
            </span>
          </div>
          {warmingUp ? (
            <p className="panel-hint">
              <i className="fa fa-spinner fa-spin" aria-hidden="true" /> {t("trad.lt.warming")}
            </p>
          ) : (
            ltError && <p className="panel-hint trad-lt-error">{ltError}</p>
          )}
        </div>
      </details>
      {/* Outside the panel, which may be closed: a machine translation waits here and can be let go. */}
      {waiting && (
        <p className="panel-hint trad-lt-waiting">
          <i className="fa fa-spinner fa-spin" aria-hidden="true" /> {t("trad.lt.waiting")}{" "}
          <button type="button" className="btn secondary small" onClick={server.cancelWait}>
            {t("common.cancel")}
          </button>
        </p>
      )}
    </>
  );
}
