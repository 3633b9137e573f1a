import { useI18n } from "../../i18n";
import type { UnitStatus } from "./translationUnits";

const ICONS: Record<UnitStatus, string> = {
  missing: "fa-circle-o",
  draft: "fa-pencil",
  validated: "fa-check",
  outdated: "fa-exclamation-triangle",
};

export function TranslationStatusBadge({ status }: { status: UnitStatus }) {
  const { t } = useI18n();
  const label = t(`trad.status.${status}`);
  return (
    <span className={`trad-status trad-status-${status}`} title={label}>
      <i className={`fa ${ICONS[status]}`} aria-hidden="true" />
      <span className="trad-status-label">{label}</span>
    </span>
  );
}
