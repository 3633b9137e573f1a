// The two link pickers of the chapter tree: on a chapter of the manuscript, the plots it tells;
// on a plot, the chapters that tell it. Both write the chapter heading's link properties.

import { useEffect, useRef, useState, type ReactNode } from "react";
import type { ListedPlotArc, Section } from "../book/org";
import { badges } from "./sectionTreeModel";

function Badges({ texts }: { texts: readonly string[] }) {
  if (texts.length === 0) return null;
  const { shown, more, title } = badges(texts);
  return (
    <span className="intrigue-badges" title={title}>
      {shown.map((text, k) => (
        <span key={k} className="intrigue-badge">
          {text}
        </span>
      ))}
      {more > 0 && <span className="intrigue-badge more">+{more}</span>}
    </span>
  );
}

interface PickerFrameProps {
  className: string;
  icon: string;
  tooltip: string;
  menuTitle: string;
  badgeTexts: readonly string[];
  empty: string;
  children: ReactNode;
  hasItems: boolean;
}

/** Button, badges and menu; a press outside closes the menu, clicks inside never reach the row. */
function PickerFrame(props: PickerFrameProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);
  return (
    <div
      ref={root}
      className={props.className}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
    >
      <button
        type="button"
        className={`intrigue-link-btn${props.badgeTexts.length > 0 ? " has-links" : ""}`}
        title={props.tooltip}
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <i className={`fa ${props.icon}`} aria-hidden="true" />
      </button>
      <Badges texts={props.badgeTexts} />
      {open && (
        <div className="intrigue-picker-menu" role="menu">
          <div className="intrigue-picker-title">{props.menuTitle}</div>
          {props.hasItems ? <ul className="intrigue-picker-list">{props.children}</ul> : <div className="panel-hint">{props.empty}</div>}
        </div>
      )}
    </div>
  );
}

function PickerItem({ checked, label, onToggle }: { checked: boolean; label: string; onToggle: () => void }) {
  return (
    <li>
      <label className="intrigue-picker-item">
        <input type="checkbox" checked={checked} onChange={onToggle} />
        <span>{label}</span>
      </label>
    </li>
  );
}

export interface ChapterIntriguePickerProps {
  sectionTitle: string;
  /** The plots the chapter lists, as read from its drawer. */
  links: { ids: readonly string[]; titles: readonly string[] };
  intrigueEntries: readonly ListedPlotArc[];
  /** Links or unlinks the plot at this position of the plots file. */
  onToggle: (plotIndex: number) => void;
}

export function ChapterIntriguePicker({ sectionTitle, links, intrigueEntries, onToggle }: ChapterIntriguePickerProps) {
  return (
    <PickerFrame
      className="chapter-intrigue-picker"
      icon="fa-bookmark"
      tooltip={`Intrigues — ${sectionTitle}`}
      menuTitle="Intrigues liées"
      badgeTexts={links.titles.length > 0 ? links.titles : links.ids}
      empty="Aucune intrigue dans intrigues.org"
      hasItems={intrigueEntries.length > 0}
    >
      {intrigueEntries.map((plot, k) => (
        <PickerItem
          key={`${plot.lineStart}`}
          checked={plot.id !== "" && links.ids.includes(plot.id)}
          label={plot.name || "(sans titre)"}
          onToggle={() => onToggle(k)}
        />
      ))}
    </PickerFrame>
  );
}

export interface ChapterLinks {
  chapter: Section;
  ids: readonly string[];
}

export interface IntrigueChapterPickerProps {
  intrigueEntry: ListedPlotArc;
  livreChapters: readonly ChapterLinks[];
  onToggle: (chapter: Section) => void;
}

export function IntrigueChapterPicker({ intrigueEntry, livreChapters, onToggle }: IntrigueChapterPickerProps) {
  const id = intrigueEntry.id;
  const linked = id === "" ? [] : livreChapters.filter((entry) => entry.ids.includes(id));
  return (
    <PickerFrame
      className="chapter-intrigue-picker intrigue-chapter-picker"
      icon="fa-link"
      tooltip={`Chapitres liés — ${intrigueEntry.name}`}
      menuTitle="Chapitres du livre"
      badgeTexts={linked.map((entry) => entry.chapter.title || "(sans titre)")}
      empty="Aucun chapitre (niveau **) dans livre.org"
      hasItems={livreChapters.length > 0}
    >
      {livreChapters.map((entry) => (
        <PickerItem
          key={entry.chapter.id}
          checked={id !== "" && entry.ids.includes(id)}
          label={entry.chapter.title || "(sans titre)"}
          onToggle={() => onToggle(entry.chapter)}
        />
      ))}
    </PickerFrame>
  );
}
