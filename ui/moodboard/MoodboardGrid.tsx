// The grid of the book's pictures, drawn from thumbnails, and the viewer that shows one picture
// full size and links it to characters (their "inspirations" field in personnages.org).

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../i18n";
import { useBook, useBookStore } from "../book/BookContext";
import { characterInspirations, charactersWithInspiration, setCharacterInspirations } from "../book/org";
import { bookPictureNote, bookPictureSource } from "../book/pictures/refusedPicture";
import { bookRelativePath } from "../book/pictures/bookImages";
import { windowedThumbnails } from "../book/pictures/thumbnails";
import { useGridWindow } from "./gridWindow";
import "./moodboard.css";

export type MoodboardDensity = "spacious" | "cozy" | "compact";
export const DENSITIES: readonly MoodboardDensity[] = ["spacious", "cozy", "compact"];
const DENSITY_KEY = "velmora-moodboard-density";

export function loadDensity(): MoodboardDensity {
  try {
    const stored = localStorage.getItem(DENSITY_KEY);
    return (DENSITIES as readonly string[]).includes(stored ?? "") ? (stored as MoodboardDensity) : "cozy";
  } catch {
    return "cozy";
  }
}

export function saveDensity(density: MoodboardDensity): void {
  try {
    localStorage.setItem(DENSITY_KEY, density);
  } catch {
    // Not stored: the grid still changes for this visit.
  }
}

const SHOWN_BADGES = 3;

interface MoodboardGridProps {
  images: readonly string[];
  bookPath: string;
  density?: MoodboardDensity;
}

export function MoodboardGrid({ images, bookPath, density = "cozy" }: MoodboardGridProps) {
  const { t } = useI18n();
  const { characters } = useBook();
  const [open, setOpen] = useState<number | null>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  // Only the rows near the visible part are drawn; the others keep their room.
  const { first, last, above, below } = useGridWindow(gridRef, images.length, density);

  // Pictures hold their thumbnails only while near the visible area.
  useLayoutEffect(() => {
    const grid = gridRef.current;
    return grid ? windowedThumbnails(grid) : undefined;
  }, [images, first, last]);

  useEffect(() => {
    if (open !== null && open >= images.length) setOpen(null);
  }, [images, open]);

  if (images.length === 0) return <p className="empty-msg">{t("moodboard.empty")}</p>;
  return (
    <>
      <div ref={gridRef} className={`moodboard-grid density-${density}`} style={{ paddingTop: above, paddingBottom: below }}>
        {images.slice(first, last).map((path, k) => (
          <MoodboardItem
            key={path}
            path={path}
            bookPath={bookPath}
            linkedCharacters={charactersWithInspiration(characters, bookRelativePath(bookPath, path))}
            onOpen={() => setOpen(first + k)}
          />
        ))}
      </div>
      {open !== null && open < images.length && (
        <MoodboardLightbox images={images} bookPath={bookPath} index={open} onClose={() => setOpen(null)} onNavigate={setOpen} />
      )}
    </>
  );
}

interface MoodboardItemProps {
  path: string;
  bookPath: string;
  linkedCharacters: readonly string[];
  onOpen: () => void;
}

export function MoodboardItem({ path, bookPath, linkedCharacters, onOpen }: MoodboardItemProps) {
  const relative = bookRelativePath(bookPath, path);
  const linked = linkedCharacters.length > 0;
  return (
    <figure className={`mood-item${linked ? " has-links" : ""}`}>
      <button type="button" className="mood-item-open" onClick={onOpen} title={relative}>
        {/* The source comes from the thumbnail loader: never the full photograph in the grid. */}
        <img data-src-path={path} alt={relative} loading="lazy" decoding="async" />
        {linked && (
          <span className="mood-item-badges" title={linkedCharacters.join(", ")}>
            {linkedCharacters.slice(0, SHOWN_BADGES).map((name, k) => (
              <span key={`${k}-${name}`} className="mood-char-badge">
                {Array.from(name)[0] ?? "?"}
              </span>
            ))}
            {linkedCharacters.length > SHOWN_BADGES && (
              <span className="mood-char-badge more">+{linkedCharacters.length - SHOWN_BADGES}</span>
            )}
          </span>
        )}
      </button>
      <figcaption>{relative}</figcaption>
    </figure>
  );
}

interface MoodboardLightboxProps {
  images: readonly string[];
  bookPath: string;
  index: number;
  onClose: () => void;
  onNavigate: (index: number) => void;
}

export function MoodboardLightbox({ images, bookPath, index, onClose, onNavigate }: MoodboardLightboxProps) {
  const { characters, personnagesContent } = useBook();
  const { updatePersonnagesContent } = useBookStore();
  const path = images[index];
  const relative = bookRelativePath(bookPath, path);
  const count = images.length;
  const previous = () => onNavigate((index - 1 + count) % count);
  const next = () => onNavigate((index + 1) % count);

  const keys = useRef({ previous, next, onClose });
  keys.current = { previous, next, onClose };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "ArrowLeft") keys.current.previous();
      else if (event.key === "ArrowRight") keys.current.next();
      else if (event.key === "Escape") keys.current.onClose();
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const toggle = (name: string) => {
    const character = characters.find((candidate) => candidate.name === name);
    if (!character) return;
    const current = characterInspirations(character);
    const paths = current.includes(relative) ? current.filter((entry) => entry !== relative) : [...current, relative];
    void updatePersonnagesContent(setCharacterInspirations(personnagesContent, character, paths));
  };

  return (
    <div className="mood-lightbox-overlay" onClick={onClose}>
      <div className="mood-lightbox" role="dialog" aria-label="Aperçu image moodboard" onClick={(event) => event.stopPropagation()}>
        <header className="mood-lightbox-header">
          <span className="mood-lightbox-path">{relative}</span>
          <span className="mood-lightbox-counter">
            {index + 1} / {count}
          </span>
          <button type="button" className="mention-close" aria-label="Fermer" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="mood-lightbox-body">
          <div className="mood-lightbox-stage">
            <button type="button" className="mood-lightbox-nav prev" aria-label="Image précédente" onClick={previous}>
              ‹
            </button>
            <img className="mood-lightbox-img" src={bookPictureSource(path)} alt={relative} title={bookPictureNote(path)} />
            <button type="button" className="mood-lightbox-nav next" aria-label="Image suivante" onClick={next}>
              ›
            </button>
          </div>
          <aside className="mood-lightbox-links">
            <h4>Personnages liés</h4>
            <p className="panel-hint">
              Enregistré dans <code>personnages.org</code> (champ inspirations).
            </p>
            {characters.length === 0 ? (
              <p className="empty-msg">Aucun personnage défini.</p>
            ) : (
              <ul className="mood-character-links">
                {characters.map((character) => (
                  <li key={`${character.lineStart}-${character.name}`}>
                    <label className="mood-character-link-label">
                      <input
                        type="checkbox"
                        checked={characterInspirations(character).includes(relative)}
                        onChange={() => toggle(character.name)}
                      />
                      {character.name}
                    </label>
                  </li>
                ))}
              </ul>
            )}
          </aside>
        </div>
      </div>
    </div>
  );
}
