/**
 * The start screen: open a book folder, create a book, reopen a recent one, or restore one that
 * was encrypted.
 */
import { Fragment, useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import { useI18n, UiLanguageSelect } from "../i18n";
import { createBook, localFileUrl } from "../platform/commands";
import { openDialog, singlePath } from "../platform/dialogs";
import { PathField } from "../platform/PathField";
import {
  loadCoverThumbs,
  loadEncryptedBooks,
  loadRecentMeta,
  loadRecentPaths,
  makeCoverThumbnail,
  pruneCoverThumbs,
  pruneRecentMeta,
  removeRecentBook,
  setRecentMeta,
  type CoverThumb,
} from "../platform/recentBooks";
import { useBookStore } from "../book/BookContext";
import { folderName, probeRecentBook, shortPath, titleInitials, type RecentBookCard } from "./recentCards";
import "./opener.css";

const SCROLL_DELAY_MS = 50;
const CREATED_FILES = ["livre.org", "personnages.org", "intrigues.org", "notes_intention.org", "taches_*.org", "glossaire.org"];
const CREATED_FOLDERS = ["assets/", "build/", "inspirations/"];

// An opening can fail after the book's views have already replaced this screen (a file of the
// book could not be read). The failure is handed to the screen that comes back, or kept for it.
let carriedBanner: string | null = null;
const bannerListeners = new Set<(text: string) => void>();

function reportToNextScreen(text: string): void {
  if (bannerListeners.size === 0) {
    carriedBanner = text;
    return;
  }
  for (const listener of Array.from(bannerListeners)) listener(text);
}

interface PanelTarget {
  archive: string;
  dest: string;
}

function CodeList({ names }: { names: readonly string[] }) {
  return (
    <>
      {names.map((name, index) => (
        <Fragment key={name}>
          {index > 0 && ", "}
          <code>{name}</code>
        </Fragment>
      ))}
    </>
  );
}

function CardPicture({ card, thumb }: { card: RecentBookCard; thumb: CoverThumb | undefined }) {
  if (card.status === "encrypted" || card.status === "missing") {
    return (
      <div className="recent-book-no-cover">
        <i
          className={`fa ${card.status === "encrypted" ? "fa-lock" : "fa-question"} recent-book-state-icon`}
          aria-hidden="true"
        />
      </div>
    );
  }
  if (card.cover) {
    const source = thumb && thumb.cover === card.cover ? thumb.data : localFileUrl(card.cover);
    return <img className="recent-book-cover" src={source} alt={card.title} />;
  }
  return (
    <div className="recent-book-no-cover">
      <span className="recent-book-initials">{titleInitials(card.title)}</span>
    </div>
  );
}

const LOCK_EMOJI = "🔒";

/**
 * A label that opens with the lock emoji, drawn with the icon font the page ships: a desktop
 * without a colour emoji font (the package brings none) would show the emoji as an empty box.
 */
function IconFontLock({ text }: { text: string }) {
  if (!text.startsWith(LOCK_EMOJI)) return <>{text}</>;
  return (
    <>
      <i className="fa fa-lock" aria-hidden="true" />
      {text.slice(LOCK_EMOJI.length)}
    </>
  );
}

/** What the start screen needs of the encryption panel; the application hands it in. */
export interface SecurityPanelProps {
  initialArchivePath?: string;
  initialDestPath?: string;
  onDecrypted: (folder: string) => void;
}

export function BookOpener({ SecurityPanel }: { SecurityPanel: ComponentType<SecurityPanelProps> }) {
  const { t } = useI18n();
  const { openProject } = useBookStore();
  const [pathField, setPathField] = useState("");
  const [parentField, setParentField] = useState("");
  const [nameField, setNameField] = useState("");
  const [banner, setBanner] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [cards, setCards] = useState<RecentBookCard[]>([]);
  const [thumbs, setThumbs] = useState<Record<string, CoverThumb>>(() => loadCoverThumbs());
  const [panelShown, setPanelShown] = useState(false);
  const [panelTarget, setPanelTarget] = useState<PanelTarget | null>(null);
  const mounted = useRef(false);
  const readingId = useRef(0);
  const panelSection = useRef<HTMLElement>(null);

  useEffect(() => {
    mounted.current = true;
    if (carriedBanner !== null) {
      setBanner(carriedBanner);
      carriedBanner = null;
    }
    bannerListeners.add(setBanner);
    return () => {
      mounted.current = false;
      bannerListeners.delete(setBanner);
      readingId.current++;
    };
  }, []);

  const showBanner = useCallback((text: string) => {
    if (mounted.current) setBanner(text);
    else reportToNextScreen(text);
  }, []);

  /** Reads the recent books again; a newer reading or leaving the screen ends this one's work. */
  const readRecent = useCallback(async () => {
    const reading = ++readingId.current;
    const stillCurrent = () => mounted.current && reading === readingId.current;
    const paths = loadRecentPaths();
    const meta = loadRecentMeta();
    const encrypted = loadEncryptedBooks();
    setCards(
      paths.map((path) => {
        const archive = Object.hasOwn(encrypted, path) ? encrypted[path] : undefined;
        const cached = Object.hasOwn(meta, path) ? meta[path] : undefined;
        return {
          path,
          title: cached?.title ?? folderName(path),
          cover: archive !== undefined ? null : (cached?.cover ?? null),
          status: archive !== undefined ? "encrypted" : "unknown",
          archive,
        };
      }),
    );
    pruneRecentMeta(paths);
    pruneCoverThumbs(paths);

    const probed = await Promise.all(
      paths.map((path) =>
        probeRecentBook(
          path,
          Object.hasOwn(meta, path) ? meta[path].title : undefined,
          Object.hasOwn(encrypted, path) ? encrypted[path] : undefined,
        ),
      ),
    );
    if (!stillCurrent()) return;
    setCards(probed);
    for (const card of probed) {
      if (card.status === "ok") setRecentMeta(card.path, { title: card.title, cover: card.cover });
    }

    for (const card of probed) {
      if (!stillCurrent()) return;
      if (card.status !== "ok" || !card.cover) continue;
      const cover = card.cover;
      let data: string | null;
      try {
        data = await makeCoverThumbnail(card.path, cover);
      } catch {
        continue;
      }
      if (!stillCurrent()) return;
      if (!data) continue;
      const made = data;
      setThumbs((known) =>
        known[card.path]?.cover === cover && known[card.path]?.data === made
          ? known
          : { ...known, [card.path]: { cover, data: made } },
      );
    }
  }, []);

  useEffect(() => {
    void readRecent();
  }, [readRecent]);

  const open = async (raw: string) => {
    const path = raw.trim();
    if (!path) {
      setBanner(t("opener.errorNoPath"));
      return;
    }
    setBusy(true);
    setBanner(null);
    try {
      await openProject(path);
      if (mounted.current) void readRecent();
    } catch (error) {
      showBanner(String(error));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const create = async () => {
    const parent = parentField.trim();
    const name = nameField.trim();
    if (!parent) {
      setBanner(t("opener.errorNoParent"));
      return;
    }
    if (!name) {
      setBanner(t("opener.errorNoName"));
      return;
    }
    setBusy(true);
    setBanner(null);
    try {
      const book = await createBook(parent, name);
      await openProject(book.path);
      if (mounted.current) void readRecent();
    } catch (error) {
      showBanner(String(error));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const browse = async (title: string, fill: (path: string) => void) => {
    try {
      const chosen = singlePath(await openDialog({ directory: true, multiple: false, title }));
      if (chosen === null) return;
      fill(chosen);
      setBanner(null);
    } catch (error) {
      setBanner(String(error));
    }
  };

  const activate = (card: RecentBookCard) => {
    if (card.status === "encrypted" || card.status === "missing") {
      setPanelTarget({ archive: card.archive ?? "", dest: card.path });
      setPanelShown(true);
      setBanner(card.status === "missing" ? t("opener.missingBook", { path: card.path }) : null);
      setTimeout(() => panelSection.current?.scrollIntoView({ behavior: "smooth", block: "start" }), SCROLL_DELAY_MS);
      return;
    }
    void open(card.path);
  };

  const remove = (path: string) => {
    removeRecentBook(path);
    void readRecent();
  };

  return (
    <div className="book-opener">
      <div className="book-opener-card wide">
        <div className="book-opener-brand">
          <img src="/logo.svg" className="app-logo app-logo-large" width={48} height={48} alt="" />
          <div>
            <h1>{t("opener.title")}</h1>
            <p className="subtitle">{t("opener.subtitle")}</p>
          </div>
          <UiLanguageSelect className="opener-lang" />
        </div>

        {banner !== null && <p className="error-banner">{banner}</p>}

        <section className="opener-section">
          <h2>{t("opener.openBook")}</h2>
          <PathField
            label={t("opener.folderPath")}
            browseLabel={t("common.browse")}
            placeholder="/chemin/vers/mon_livre"
            value={pathField}
            onChange={setPathField}
            onBrowse={() => void browse(t("opener.chooseBookFolder"), setPathField)}
          />
          <button type="button" className="btn primary" disabled={busy} onClick={() => void open(pathField)}>
            {t("common.open")}
          </button>
        </section>

        {cards.length > 0 && (
          <section className="opener-section recent">
            <h3>{t("opener.recentBooks")}</h3>
            <div className="recent-books-grid">
              {cards.map((card) => (
                <div
                  key={card.path}
                  className={`recent-book-card${card.status === "encrypted" ? " is-encrypted" : ""}${
                    card.status === "missing" ? " is-missing" : ""
                  }`}
                >
                  <button
                    type="button"
                    className="recent-book-thumb"
                    title={card.path}
                    disabled={busy}
                    onClick={() => activate(card)}
                  >
                    <CardPicture card={card} thumb={thumbs[card.path]} />
                  </button>
                  <div className="recent-book-info">
                    <button
                      type="button"
                      className="recent-book-title"
                      title={card.path}
                      disabled={busy}
                      onClick={() => activate(card)}
                    >
                      {card.title}
                    </button>
                    <p className="recent-book-path" title={card.archive ?? card.path}>
                      {shortPath(card.path)}
                    </p>
                    {card.status === "encrypted" && (
                      <p className="recent-book-state" title={card.archive}>
                        <i className="fa fa-lock" aria-hidden="true" /> {t("opener.encryptedBook")}
                      </p>
                    )}
                    {card.status === "missing" && (
                      <p className="recent-book-state">
                        <i className="fa fa-exclamation-triangle" aria-hidden="true" /> {t("opener.missingShort")}
                      </p>
                    )}
                  </div>
                  <button
                    type="button"
                    className="recent-remove"
                    title={t("opener.removeFromList")}
                    onClick={() => remove(card.path)}
                  >
                    ×
                  </button>
                </div>
              ))}
            </div>
          </section>
        )}

        <hr className="opener-divider" />

        <section className="opener-section">
          <h2>{t("opener.createBook")}</h2>
          <PathField
            label={t("opener.parentFolder")}
            browseLabel={t("common.browse")}
            placeholder="/chemin/vers/textes"
            value={parentField}
            onChange={setParentField}
            onBrowse={() => void browse(t("opener.chooseParentFolder"), setParentField)}
          />
          <label className="path-field">
            <span>{t("opener.bookName")}</span>
            <input
              type="text"
              value={nameField}
              placeholder="mon_nouveau_livre"
              onChange={(event) => setNameField(event.target.value)}
            />
          </label>
          <p className="hint create-hint">
            Crée <CodeList names={CREATED_FILES} /> et les dossiers <CodeList names={CREATED_FOLDERS} />.
          </p>
          <button type="button" className="btn primary" disabled={busy} onClick={() => void create()}>
            {t("opener.createAndOpen")}
          </button>
        </section>

        <hr className="opener-divider" />

        <section className="opener-section" ref={panelSection}>
          <button type="button" className="btn secondary security-panel-toggle" onClick={() => setPanelShown((shown) => !shown)}>
            {panelShown ? t("crypto.hidePanel") : <IconFontLock text={t("crypto.showPanel")} />}
          </button>
          {panelShown && (
            // A new target starts the panel afresh, its fields taken from the chosen card.
            <SecurityPanel
              key={panelTarget ? `${panelTarget.archive}\n${panelTarget.dest}` : ""}
              initialArchivePath={panelTarget?.archive}
              initialDestPath={panelTarget?.dest}
              onDecrypted={(folder) => void open(folder)}
            />
          )}
        </section>
      </div>
    </div>
  );
}
