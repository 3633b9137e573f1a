import { useI18n } from "../../i18n";
import { PREAMBLE_KEY, type SourceUnit } from "./translationUnits";

/** How a unit is named in lists: the preamble by its role, a section by its title. */
export function UnitName({ unit }: { unit: SourceUnit }) {
  const { t } = useI18n();
  if (unit.key === PREAMBLE_KEY) return <em>{t("trad.preamble")}</em>;
  return <>{unit.title === "" ? "—" : unit.title}</>;
}
