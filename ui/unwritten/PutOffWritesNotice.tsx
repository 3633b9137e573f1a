/**
 * The book's files whose words wait to be written, each with why (another program is writing
 * it, or keeps it open for writing: then the author may write it anyway) and the promise that the
 * words are kept; and, once the author chose to wait for them
 * before closing, what goes on when they are written, with a way to give it up. Stands above
 * every view while the book is open: a write that waits must never look like one that was made.
 */
import { useI18n } from "../i18n";
import { useBookFields, useBookStore } from "../book/BookContext";
import { putOffReasonKey } from "../book/store/writeOutcomes";
import "./unwritten.css";

export function PutOffWritesNotice() {
  const { t } = useI18n();
  const { unwrittenWrites, waitingToClose } = useBookFields("unwrittenWrites", "waitingToClose");
  const { stopWaitingToClose, writeAnyway } = useBookStore();
  const waiting = unwrittenWrites.flatMap((write) => (write.outcome.kind === "putOff" ? [{ ...write, reason: write.outcome.reason }] : []));
  if (waiting.length === 0 && waitingToClose === null) return null;
  return (
    <ul className="put-off-writes" role="status">
      {waiting.map(({ path, file, reason }) => (
        <li key={path} data-path={path}>
          {t("writes.putOffNotice", { file, reason: t(putOffReasonKey(reason)) })}
          {/* A program that keeps the file open may do so for as long as it runs: the author may choose not to wait. */}
          {reason === "heldOpen" && (
            <>
              {" "}
              <button type="button" className="btn secondary small put-off-write-anyway" onClick={() => writeAnyway(path)}>
                {t("writes.writeAnyway")}
              </button>
            </>
          )}
        </li>
      ))}
      {waitingToClose !== null && (
        <li className="put-off-closing">
          {t(`closing.waiting.${waitingToClose}`)}{" "}
          <button type="button" className="btn secondary small put-off-stop-waiting" onClick={stopWaitingToClose}>
            {t("common.cancel")}
          </button>
        </li>
      )}
    </ul>
  );
}
