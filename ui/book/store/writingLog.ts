/**
 * The book's writing log (one row of counts per snapshot, at least one a day) and its git
 * history: read as the book opens, appended to, and read again so every view sees a new row.
 */
import {
  appendSuiviLine,
  bookHasGit,
  readTextFile,
  syncGitSuivi,
  type BookProject,
  type BookStats,
  type GitSuiviRow,
  type RepositoryAccess,
} from "../../platform/commands";
import { hasRowOfLocalDay, localDayText } from "../dailyLog";
import { parseGitSuivi } from "../gitSuivi";
import { parseSuiviRows, type SuiviRow } from "../suivi";
import type { StoreHost } from "./bookState";

export interface OpenedLogs {
  suiviEntries: SuiviRow[];
  hasGitRepo: boolean;
  gitSuiviEntries: GitSuiviRow[];
}

function suiviPath(project: BookProject): string {
  return project.files.suivi ?? `${project.path}/suivi_livre.csv`;
}

/**
 * Reads the logs of a book being opened; a book with a repository but no history file has its
 * history made first. An unreadable log reads as empty. Null when the opening was given up.
 */
export async function openWritingLogs(project: BookProject, alive: () => boolean, access: RepositoryAccess = {}): Promise<OpenedLogs | null> {
  let suiviEntries: SuiviRow[] = [];
  if (project.files.suivi) {
    try {
      suiviEntries = parseSuiviRows(await readTextFile(project.files.suivi));
    } catch {
      suiviEntries = [];
    }
  }
  if (!alive()) return null;

  const hasGitRepo = await bookHasGit(project.path).catch(() => false);
  if (!alive()) return null;
  let gitSuiviEntries: GitSuiviRow[] | null = null;
  if (hasGitRepo && project.files.suivi_git === null) {
    try {
      gitSuiviEntries = await syncGitSuivi(project.path, project.files.livre, access);
      // Set on the project in place: the book stays the same book for everything that follows it.
      project.files.suivi_git = `${project.path}/suivi_git.csv`;
    } catch {
      gitSuiviEntries = null;
    }
    if (!alive()) return null;
  }
  if (gitSuiviEntries === null) {
    const historyPath = project.files.suivi_git ?? `${project.path}/suivi_git.csv`;
    try {
      gitSuiviEntries = parseGitSuivi(await readTextFile(historyPath));
    } catch {
      gitSuiviEntries = [];
    }
    if (!alive()) return null;
  }
  return { suiviEntries, hasGitRepo, gitSuiviEntries };
}

export class WritingLog {
  /** The local day whose daily line was asked for: asked once a day, again after a failure. */
  private dailyLineGuard: string | null = null;

  constructor(private readonly host: StoreHost) {}

  /** Reads the writing log again, so changes made since the book opened are shown. */
  async reload(): Promise<void> {
    const { project } = this.host.state();
    if (!project) return;
    const session = this.host.session();
    const rows = parseSuiviRows(await readTextFile(suiviPath(project)));
    if (session === this.host.session()) this.host.apply({ kind: "set", patch: { suiviEntries: rows } });
  }

  /**
   * Appends a snapshot of the counts to the writing log, then reads the log back so that every
   * view sees the new row at once. Rejects with the error text when the line could not be
   * written or read back.
   */
  async recordSnapshot(stats: BookStats): Promise<void> {
    const { project } = this.host.state();
    if (!project) return;
    await appendSuiviLine(project, stats);
    if (this.host.state().project !== project) return;
    await this.reload();
  }

  /** Appends today's line to the writing log when the book has none of this local day. */
  considerDailyLine(stats: BookStats): void {
    const { project, bookLoading, suiviEntries } = this.host.state();
    if (!project || bookLoading || stats.mots <= 0) return;
    const now = new Date();
    const today = localDayText(now);
    if (this.dailyLineGuard === today) return;
    this.dailyLineGuard = today;
    if (hasRowOfLocalDay(suiviEntries, now)) return;
    const session = this.host.session();
    appendSuiviLine(project, stats).then(
      async () => {
        if (session !== this.host.session()) return;
        try {
          const rows = parseSuiviRows(await readTextFile(suiviPath(project)));
          if (session === this.host.session()) this.host.apply({ kind: "set", patch: { suiviEntries: rows } });
        } catch {
          // The line is written; the rows shown stay the former ones.
        }
      },
      () => {
        if (session === this.host.session() && this.dailyLineGuard === today) this.dailyLineGuard = null;
      },
    );
  }

  /** Brings the git history up to date with the repository's commits. */
  async syncGit(): Promise<void> {
    const { project, hasGitRepo, allowedRepository } = this.host.state();
    if (!project || !hasGitRepo) return;
    const rows = await syncGitSuivi(project.path, project.files.livre, { allowedRepository });
    if (this.host.state().project !== project) return;
    this.host.apply({
      kind: "set",
      patch: {
        gitSuiviEntries: rows,
        project: { ...project, files: { ...project.files, suivi_git: `${project.path}/suivi_git.csv` } },
      },
    });
  }

  /** The book closed: its next opening appends a daily line again. */
  forget(): void {
    this.dailyLineGuard = null;
  }
}
