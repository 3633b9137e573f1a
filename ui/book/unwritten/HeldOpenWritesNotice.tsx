/**
 * The book's files whose write waits because another program keeps them open for writing (a
 * logger), each with why, and the author's way to write it anyway: the file is then replaced,
 * and what that program writes next goes into the file it still holds, not the book's.
 */
import { useI18n } from "../../i18n";
import { useBookFields } from "../BookContext";
import "./unwritten.css";

export function HeldOpenWritesNotice() {
  const { t } = useI18n();
  const { writesWaiting, writeAnyway } = useBookFields("writesWaiting", "writeAnyway");
  const held = Array.from(writesWaiting).filter(([, wait]) => wait.reason === "heldOpen");
  if (held.length === 0) return null;
  return (
    <ul className="held-open-writes" role="status">
      {held.map(([path, { file }]) => (
        <li key={path} data-path={path}>
          {t("writes.heldOpenNotice", { file })}{" "}
          <button type="button" className="btn secondary small held-open-write-anyway" onClick={() => writeAnyway(path)}>
            {t("writes.writeAnyway")}
          </button>
        </li>
      ))}
    </ul>
  );
}
