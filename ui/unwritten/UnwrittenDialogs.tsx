/**
 * The two questions the book asks when some of the author's text is not on disk: a change held
 * because another program changed the very same lines (both texts shown; the author keeps one),
 * and closing the book or the window, or encrypting the book's folder away, over text that is
 * not written (stay, go on and lose it, or, when it only waits for another program, wait until
 * it is written and then go on). Drawn above the whole window.
 */
import { createPortal } from "react-dom";
import { useI18n } from "../i18n";
import { useBookFields, useBookStore } from "../book/BookContext";
import "./unwritten.css";

function Lines({ lines, empty }: { lines: readonly string[]; empty: string }) {
  return <pre className="held-lines">{lines.length === 0 ? empty : lines.join("\n")}</pre>;
}

export function UnwrittenDialogs() {
  const { t } = useI18n();
  const { heldChanges, closing } = useBookFields("heldChanges", "closing");
  const { resolveHeldChange, answerClosing } = useBookStore();
  if (closing) {
    const encrypting = closing.what === "encrypt";
    return createPortal(
      <div className="unwritten-backdrop">
        <div className="unwritten-dialog closing-question" role="alertdialog" aria-labelledby="closing-title">
          <h2 id="closing-title">{t(`closing.${closing.what}`)}</h2>
          <p>{t(encrypting ? "closing.encryptBody" : "closing.body", { files: closing.files.join(", ") })}</p>
          <div className="unwritten-actions">
            <button type="button" className="btn secondary closing-close" onClick={() => answerClosing("close")}>
              {t(encrypting ? "closing.encryptAnyway" : "closing.close")}
            </button>
            {closing.canWait && (
              <button type="button" className="btn secondary closing-wait" onClick={() => answerClosing("wait")}>
                {t("closing.wait")}
              </button>
            )}
            <button type="button" className="btn primary closing-stay" autoFocus onClick={() => answerClosing("stay")}>
              {t(encrypting ? "common.cancel" : "closing.stay")}
            </button>
          </div>
        </div>
      </div>,
      document.body,
    );
  }
  const held = heldChanges[0];
  if (!held) return null;
  const { file } = held;
  return createPortal(
    <div className="unwritten-backdrop">
      <div className="unwritten-dialog held-change" role="alertdialog" aria-labelledby="held-title">
        <h2 id="held-title">{t("held.title", { file })}</h2>
        <p>{t("held.body")}</p>
        {held.gone !== null && <p className="held-record-gone">{t("held.recordGone", { record: held.gone.replace(/^\*+\s*/, "") })}</p>}
        <div className="held-versions">
          <section>
            <h3>{t("held.mine")}</h3>
            <Lines lines={held.mine} empty={t("held.empty")} />
          </section>
          <section>
            <h3>{t("held.theirs")}</h3>
            <Lines lines={held.theirs} empty={t("held.empty")} />
          </section>
        </div>
        <div className="unwritten-actions">
          <button type="button" className="btn secondary held-take-file" onClick={() => resolveHeldChange(held.id, "theirs")}>
            {t("held.takeFile")}
          </button>
          <button type="button" className="btn primary held-keep-mine" onClick={() => resolveHeldChange(held.id, "mine")}>
            {t("held.keepMine")}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
