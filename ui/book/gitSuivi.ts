/**
 * Reader of `suivi_git.csv`, the manuscript's word count at each commit. Lines are cut at
 * semicolons only: the file's writer never uses commas.
 */
import type { GitSuiviRow } from "../platform/commands";
import { leadingInteger } from "./suivi";

export function parseGitSuivi(text: string): GitSuiviRow[] {
  const rows: GitSuiviRow[] = [];
  for (const line of text.split("\n")) {
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("#")) continue;
    const fields = line.split(";");
    if (fields.length < 3) continue;
    rows.push({
      date: fields[0].trim(),
      commit: fields[1].trim(),
      mots: leadingInteger(fields[2]),
      ajouts: leadingInteger(fields[3]),
      suppressions: leadingInteger(fields[4]),
    });
  }
  return rows;
}
