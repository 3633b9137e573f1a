/**
 * An in-memory stand-in for the back end, for tests of the book context and the start screen.
 * Calls are answered one after another in the order they were made; any call can be made to
 * fail, or be held until the test releases it (a write "in flight").
 */
import { createHash } from "node:crypto";
import {
  setCommandChannel,
  type BookProject,
  type CommandChannel,
  type GitSuiviRow,
  type LinkOutOfBook,
} from "../../platform/commands";

const sha256Hex = (text: string) => createHash("sha256").update(text, "utf8").digest("hex");

/**
 * The page's digest answers from a thread of its own, which the tests' fake clock does not
 * wait for: here it answers at once, with the same digest.
 */
function answerDigestsAtOnce(): void {
  const subtle = globalThis.crypto.subtle as { digest: (algorithm: string, data: BufferSource) => Promise<ArrayBuffer> };
  subtle.digest = (_algorithm, data) => {
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    const digest = createHash("sha256").update(bytes).digest();
    return Promise.resolve(digest.buffer.slice(digest.byteOffset, digest.byteOffset + digest.byteLength));
  };
}

export const MISSING = "Lecture impossible: No such file or directory (os error 2)";
/** How long ago a file here last changed, as a read tells it: long enough to have settled. */
const CHANGED_LONG_AGO_MS = 60_000;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

type Matcher = (call: Call) => boolean;

interface Failure {
  matches: Matcher;
  error: string;
  times: number;
}

interface Hold {
  matches: Matcher;
  release: Promise<void>;
}

/** Files of a book, by their name inside the book folder. */
export type BookFileTexts = Record<string, string>;

export class FakeBookChannel implements CommandChannel {
  readonly files = new Map<string, string>();
  readonly calls: Call[] = [];
  hasGit = false;
  gitRows: GitSuiviRow[] = [];
  dialogAnswer: string | null = null;
  /** Files another program holds open for writing: a read says so, a conditional write is refused. */
  readonly beingWritten = new Set<string>();
  /** Files another program keeps open for writing, quiet for longer than a writer is waited for (a logger). */
  readonly heldOpen = new Set<string>();
  /**
   * Stamps that files bear whatever their text, in place of one that changes with it: a file
   * system whose clock did not move between two writes of the same length.
   */
  readonly stamps = new Map<string, string>();
  /** The answer to a yes/no question. */
  askAnswer = true;
  /** Files that lead out of their book's folder: reported by the loader, written only with a yes. */
  linksOut: LinkOutOfBook[] = [];
  private readonly failures: Failure[] = [];
  private readonly holds: Hold[] = [];
  private tail: Promise<unknown> = Promise.resolve();

  install(): this {
    answerDigestsAtOnce();
    setCommandChannel(this);
    return this;
  }

  /** Lays out a book folder at `root`. */
  book(root: string, files: BookFileTexts): string {
    for (const [name, text] of Object.entries(files)) this.files.set(`${root}/${name}`, text);
    return root;
  }

  /** The next `times` calls that match fail with `error`. */
  fail(matches: Matcher, error: string, times = 1): void {
    this.failures.push({ matches, error, times });
  }

  /** Holds the next matching call until the returned function is called. */
  hold(matches: Matcher): () => void {
    let release!: () => void;
    const released = new Promise<void>((resolve) => {
      release = resolve;
    });
    this.holds.push({ matches, release: released });
    return release;
  }

  writesTo(path: string): string[] {
    return this.calls
      .filter((call) => call.name === "write_text_file" && call.args.path === path)
      .map((call) => call.args.content as string);
  }

  callsOf(name: string): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const call = { name, args };
    this.calls.push(call);
    const holdIndex = this.holds.findIndex((hold) => hold.matches(call));
    const hold = holdIndex === -1 ? null : this.holds.splice(holdIndex, 1)[0];
    // Answers keep the order of the calls, as the back end's main thread does.
    const answer = this.tail.then(async () => {
      if (hold) await hold.release;
      const failure = this.failures.find((entry) => entry.times > 0 && entry.matches(call));
      if (failure) {
        failure.times--;
        throw failure.error;
      }
      return this.answer(call);
    });
    this.tail = answer.catch(() => undefined);
    return answer;
  }

  /** Where a path leads: a link out whose place holds a file here is followed, as the system would. */
  private placeOf(path: string): string {
    const link = this.linksOut.find((candidate) => candidate.path === path);
    return link && this.files.has(link.target) ? link.target : path;
  }

  private project(root: string): BookProject {
    const has = (name: string) => (this.files.has(`${root}/${name}`) ? `${root}/${name}` : null);
    const taches = [...this.files.keys()].find((path) => path.startsWith(`${root}/taches`) && path.endsWith(".org"));
    return {
      path: root,
      name: root.slice(root.lastIndexOf("/") + 1) || "livre",
      files: {
        livre: `${root}/livre.org`,
        intrigues: has("intrigues.org") ?? `${root}/intrigues.org`,
        personnages: has("personnages.org") ?? `${root}/personnages.org`,
        notes_intention: has("notes_intention.org") ?? `${root}/notes_intention.org`,
        taches: taches ?? `${root}/taches.org`,
        glossaire: has("glossaire.org"),
        suivi: has("suivi_livre.csv"),
        frequence_mots: null,
        occurrences_personnages: null,
        intrigues_csv: null,
        bibliography: null,
        suivi_git: has("suivi_git.csv"),
      },
      assets_dir: `${root}/assets`,
      build_dir: `${root}/build`,
      inspirations_dir: `${root}/inspirations`,
      images_dir: `${root}/images`,
      ...(this.linksOut.length > 0 ? { links_out: this.linksOut.filter((link) => link.path.startsWith(`${root}/`)) } : {}),
    };
  }

  private answer({ name, args }: Call): unknown {
    switch (name) {
      case "load_book": {
        const root = String(args.path);
        for (const name of ["livre.org", "intrigues.org", "personnages.org", "notes_intention.org"]) {
          if (!this.files.has(`${root}/${name}`)) throw `${name} introuvable dans ce dossier.`;
        }
        if (![...this.files.keys()].some((path) => path.startsWith(`${root}/taches`))) throw "Fichier taches*.org introuvable.";
        return this.project(root);
      }
      case "create_book": {
        const root = `${String(args.parentDir)}/${String(args.bookName)}`;
        this.book(root, {
          "livre.org": "#+title: Nouveau\n* Chapitre 1\n",
          "intrigues.org": "",
          "personnages.org": "",
          "notes_intention.org": "",
          "taches.org": "",
          "glossaire.org": "* Glossaire\n",
        });
        return this.project(root);
      }
      case "read_text_file": {
        const text = this.files.get(this.placeOf(String(args.path)));
        if (text === undefined) throw MISSING;
        if (!args.withState) return text;
        // Its content for a stamp: a file changes stamp whenever it changes text.
        const stamp = this.stamps.get(String(args.path)) ?? sha256Hex(text);
        const beingWritten = this.beingWritten.has(String(args.path));
        const heldOpen = this.heldOpen.has(String(args.path));
        if (args.unlessStamp === stamp && !beingWritten && !heldOpen) {
          return { unchanged: true, beingWritten, heldOpen, writersKnown: true, changedAgoMs: CHANGED_LONG_AGO_MS, stamp };
        }
        return { content: text, beingWritten, heldOpen, writersKnown: true, changedAgoMs: CHANGED_LONG_AGO_MS, stamp };
      }
      case "write_text_file": {
        const linkOut = this.linksOut.find((link) => link.path === args.path);
        if (linkOut && !args.throughLinkOut && !args.createNew) {
          throw `${linkOut.file} est un lien symbolique qui mène hors du dossier du livre, vers ${linkOut.target} : rien n'y est écrit sans votre accord.`;
        }
        if (linkOut && !args.createNew && args.linkTarget !== undefined && args.linkTarget !== linkOut.target) {
          throw `Lien modifié depuis votre accord: ${linkOut.file} mène maintenant vers ${linkOut.target}, et non plus vers ${String(args.linkTarget)} où l'écriture a été autorisée : rien n'y est écrit.`;
        }
        const place = this.placeOf(String(args.path));
        if (args.createNew && this.files.has(String(args.path))) throw `Création impossible: ${String(args.path)} existe déjà.`;
        if (args.expectedSha256 !== undefined && this.heldOpen.has(String(args.path)) && !args.overHeldOpen) {
          throw `Fichier tenu ouvert en écriture par un autre programme: ${String(args.path)}`;
        }
        if (args.expectedSha256 !== undefined && this.beingWritten.has(String(args.path))) {
          throw `Fichier en cours d'écriture par un autre programme: ${String(args.path)}`;
        }
        if (args.expectedSha256 !== undefined) {
          const now = this.files.get(place);
          if (now === undefined || sha256Hex(now) !== args.expectedSha256) throw `Fichier modifié entre-temps: ${String(args.path)}`;
        }
        this.files.set(place, String(args.content));
        return null;
      }
      case "append_suivi_line": {
        const path = String(args.path);
        this.files.set(path, `${this.files.get(path) ?? ""}${String(args.line)}\n`);
        return null;
      }
      case "book_has_git":
        return this.hasGit;
      case "sync_git_suivi":
        this.files.set(`${String(args.bookPath)}/suivi_git.csv`, "# date;commit;mots;ajouts;suppressions\n");
        return this.gitRows;
      case "get_ebook_cover":
        return null;
      case "list_images": {
        const dir = `${String(args.dir)}/`;
        const images = [...this.files.keys()].filter((path) => path.startsWith(dir) && /\.(png|jpe?g|webp|svg)$/i.test(path));
        if (images.length === 0 && ![...this.files.keys()].some((path) => path.startsWith(dir))) {
          throw `Lecture du dossier: No such file or directory (os error 2)`;
        }
        return images.sort();
      }
      case "plugin:dialog|open":
        return this.dialogAnswer;
      case "plugin:dialog|ask":
        return this.askAnswer;
      case "copy_file": {
        const text = this.files.get(String(args.source));
        if (text === undefined) throw `Fichier source introuvable: ${String(args.source)}`;
        this.files.set(String(args.dest), text);
        return args.dest;
      }
      default:
        throw `Commande inconnue: ${name}`;
    }
  }
}

/** The calls that write `path`. */
export const writeOf =
  (path: string): Matcher =>
  (call) =>
    call.name === "write_text_file" && call.args.path === path;

/** The calls that read `path`. */
export const readOf =
  (path: string): Matcher =>
  (call) =>
    call.name === "read_text_file" && call.args.path === path;
