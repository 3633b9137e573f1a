// Whether an element of the preview is near the visible part of its scrolling parent.
//
// Every element of a page that carries an editing state (editable text, or a control marked not
// editable inside it) costs the engine a little at each edit anywhere in the page, the source
// editor's keystrokes included: a whole book drawn editable makes typing slow. The preview
// therefore makes only the chunks near the visible area editable, well ahead of the scroll, and
// keeps of the far ones only their height.

import { useEffect, useState, type RefObject } from "react";

/** How far above and below the visible area a chunk still counts as near. */
const NEAR_MARGIN = "1500px 0px";

interface Watch {
  observer: IntersectionObserver;
  callbacks: Map<Element, (near: boolean, height: number) => void>;
}

const watches = new WeakMap<Element, Watch>();

const canObserve = () => typeof IntersectionObserver !== "undefined";

/**
 * Calls `onChange` as the element comes near its parent's visible area and leaves it, with the
 * element's height at that moment.
 */
export function watchNearView(element: Element, onChange: (near: boolean, height: number) => void): () => void {
  const root = element.parentElement;
  if (!root || !canObserve()) {
    onChange(true, 0);
    return () => {};
  }
  let watch = watches.get(root);
  if (!watch) {
    const callbacks = new Map<Element, (near: boolean, height: number) => void>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) callbacks.get(entry.target)?.(entry.isIntersecting, entry.boundingClientRect.height);
      },
      { root, rootMargin: NEAR_MARGIN },
    );
    watch = { observer, callbacks };
    watches.set(root, watch);
  }
  const found = watch;
  found.callbacks.set(element, onChange);
  found.observer.observe(element);
  return () => {
    found.observer.unobserve(element);
    found.callbacks.delete(element);
  };
}

/**
 * How far a chunk of the preview stands from the visible area: "unmeasured" until the engine has
 * laid it out and said where it is, then "near" (near the visible area, or holding the focus: the
 * block being typed in never stops being editable under the caret) or "far".
 */
export type ViewDistance = "unmeasured" | "near" | "far";

export interface ViewPlace {
  distance: ViewDistance;
  /** The element's height when the engine last said where it is (0 before that). */
  height: number;
}

export function useViewPlace(ref: RefObject<HTMLElement | null>): ViewPlace {
  const [place, setPlace] = useState<ViewPlace>(() => ({ distance: canObserve() ? "unmeasured" : "near", height: 0 }));
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    return watchNearView(element, (now, height) => {
      const distance = now || element.contains(document.activeElement) ? "near" : "far";
      setPlace((before) => (before.distance === distance && before.height === height ? before : { distance, height }));
    });
  }, [ref]);
  return place;
}
