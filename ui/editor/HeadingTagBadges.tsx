import { useState } from "react";
import { SPECIAL_TAGS } from "../book/org";

export interface HeadingTagBadgesProps {
  tags: readonly string[];
  editing: boolean;
  onChange?: (tags: string[]) => void;
}

/** A tag as typed: trimmed, without the colons an author may have typed around it. */
function cleanTag(text: string): string {
  return text.trim().replace(/^:+|:+$/g, "");
}

/** A heading's tags as badges; in editing mode, with controls that remove and add tags. */
export function HeadingTagBadges({ tags, editing, onChange }: HeadingTagBadgesProps) {
  const [typed, setTyped] = useState("");
  if (!editing && tags.length === 0) return null;
  const controls = editing && onChange !== undefined;

  const add = (text: string) => {
    const tag = cleanTag(text);
    if (tag === "" || tags.includes(tag) || !onChange) return;
    onChange([...tags, tag]);
  };

  return (
    <span className="org-tag-badges">
      {tags.map((tag) => (
        <span className="org-tag-badge" key={tag}>
          {tag}
          {controls && (
            <button
              type="button"
              className="org-tag-remove"
              aria-label={`Retirer ${tag}`}
              onClick={() => onChange!(tags.filter((other) => other !== tag))}
            >
              ×
            </button>
          )}
        </span>
      ))}
      {controls && (
        <>
          <select className="org-tag-add-select" value="" onChange={(event) => add(event.target.value)}>
            <option value="">+ tag…</option>
            {SPECIAL_TAGS.filter((tag) => !tags.includes(tag)).map((tag) => (
              <option key={tag} value={tag}>
                {tag}
              </option>
            ))}
          </select>
          <input
            className="org-tag-add-input"
            placeholder="autre tag"
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              event.preventDefault();
              add(typed);
              setTyped("");
            }}
          />
        </>
      )}
    </span>
  );
}
