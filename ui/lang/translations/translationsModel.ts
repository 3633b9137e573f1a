/**
 * What the translations view computes from a file's units and one language's translation:
 * counts, selections, the units a batch takes, and the change of one unit of a file.
 */
import {
  parseTranslationFile,
  PREAMBLE_KEY,
  sameUnit,
  serializeTranslationFile,
  translationStatus,
  type SourceUnit,
  type TranslatedStatus,
  type TranslatedUnit,
  type UnitStatus,
} from "./translationUnits";

export type Units = ReadonlyMap<string, TranslatedUnit>;

export interface LanguageCounts extends Record<UnitStatus, number> {
  /** Validated units out of all source units, in whole percent. */
  percent: number;
}

export function languageCounts(sourceUnits: readonly SourceUnit[], units: Units): LanguageCounts {
  const counts: LanguageCounts = { missing: 0, draft: 0, validated: 0, outdated: 0, percent: 0 };
  for (const source of sourceUnits) counts[translationStatus(source, units.get(source.key))]++;
  counts.percent = Math.round((counts.validated / Math.max(1, sourceUnits.length)) * 100);
  return counts;
}

/** The unit at `index` and the deeper units that follow it. */
export function subtreeKeys(sourceUnits: readonly SourceUnit[], index: number): string[] {
  const unit = sourceUnits[index];
  if (!unit) return [];
  if (unit.key === PREAMBLE_KEY) return [unit.key];
  const keys = [unit.key];
  for (let i = index + 1; i < sourceUnits.length && sourceUnits[i].level > unit.level; i++) keys.push(sourceUnits[i].key);
  return keys;
}

/** A row's check box: checks the unit and its subtree, or unchecks them all when it was checked. */
export function toggleChecked(checked: ReadonlySet<string>, sourceUnits: readonly SourceUnit[], index: number): Set<string> {
  const next = new Set(checked);
  const keys = subtreeKeys(sourceUnits, index);
  const checking = !checked.has(sourceUnits[index]?.key);
  for (const key of keys) {
    if (checking) next.add(key);
    else next.delete(key);
  }
  return next;
}

export type BatchScope = "all" | "checked" | "subtree";

/**
 * The units a batch translates, in source order: missing ones, and drafts when asked; never a
 * validated one, even when its source changed since.
 */
export function unitsToTranslate(
  sourceUnits: readonly SourceUnit[],
  units: Units,
  scope: BatchScope,
  checked: ReadonlySet<string>,
  selectedKey: string | null,
  overwriteDrafts: boolean,
): SourceUnit[] {
  let candidates: ReadonlySet<string>;
  if (scope === "all") candidates = new Set(sourceUnits.map((unit) => unit.key));
  else if (scope === "checked") candidates = checked;
  else {
    const index = sourceUnits.findIndex((unit) => unit.key === selectedKey);
    candidates = new Set(index === -1 ? [] : subtreeKeys(sourceUnits, index));
  }
  return sourceUnits.filter((source) => {
    if (!candidates.has(source.key)) return false;
    const unit = units.get(source.key);
    const status = translationStatus(source, unit);
    if (status === "missing") return true;
    if (status === "validated" || unit?.status === "validated") return false;
    return overwriteDrafts;
  });
}

export interface UnitContent {
  headingLine: string;
  body: string;
  status: TranslatedStatus;
}

/**
 * The units with one unit stored: at the source's level, stamped with the source's current
 * hash (so an outdated unit is current again), keeping the drawer lines it had (a first
 * translation takes the source's).
 */
export function withUnit(units: Units, source: SourceUnit, content: UnitContent): Map<string, TranslatedUnit> {
  const previous = units.get(source.key);
  const next = new Map(units);
  next.set(source.key, {
    key: source.key,
    level: source.level,
    headingLine: content.headingLine,
    body: content.body,
    status: content.status,
    sourceHash: source.hash,
    props: previous ? previous.props : source.props,
  });
  return next;
}

export function withoutUnit(units: Units, key: string): Map<string, TranslatedUnit> {
  const next = new Map(units);
  next.delete(key);
  return next;
}

/** What a translation file needs besides its units to be written. */
export interface FileFrame {
  lang: string;
  sourceLang: string;
  sourceUnits: readonly SourceUnit[];
}

/**
 * One change of a translation file, made on its latest text (a missing file is an empty
 * translation). `edit` answers the new units, or null to leave the file as it is.
 */
export function changeUnits(latest: string | null, frame: FileFrame, edit: (units: Units) => Units | null): string | null {
  const units = latest === null ? new Map<string, TranslatedUnit>() : parseTranslationFile(latest).units;
  const next = edit(units);
  if (next === null) return null;
  return serializeTranslationFile(frame.lang, frame.sourceLang, frame.sourceUnits, next);
}

/**
 * A batch's change of one unit: written only while the unit is still as the batch found it, so
 * that what the author saved, validated or deleted meanwhile is never overwritten or revived.
 */
export function batchEdit(source: SourceUnit, found: TranslatedUnit | undefined, content: Omit<UnitContent, "status">) {
  return (units: Units): Units | null => {
    if (!sameUnit(units.get(source.key), found)) return null;
    return withUnit(units, source, { ...content, status: "draft" });
  };
}
