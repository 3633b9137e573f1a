/** The component of each view of the application, each loaded the first time it is shown. */
import { lazy, type ComponentType } from "react";
import type { ViewId } from "../book/bookTypes";

/**
 * A view whose code is loaded the first time it is shown: the start screen needs none of the
 * editor, the preview or the views, and the page starts lighter without them.
 */
function lazyView<Name extends string>(
  load: () => Promise<Record<Name, ComponentType>>,
  name: Name,
): ComponentType {
  return lazy(async (): Promise<{ default: ComponentType }> => ({ default: (await load())[name] }));
}

/** Mounted once while a book is open; loaded with the book, not with the start screen. */
export const ThesaurusPopup = lazyView(() => import("../lang/thesaurus/ThesaurusPopup"), "ThesaurusPopup");

/**
 * The component of each view, one entry per view, each loaded on demand. A view not yet part
 * of the application is absent here and its place stays empty.
 */
export const VIEWS: Partial<Record<ViewId, ComponentType>> = {
  editor: lazyView(() => import("../editor/EditorWorkspace"), "EditorWorkspace"),
  dashboard: lazyView(() => import("../statistics/DashboardView"), "DashboardView"),
  goals: lazyView(() => import("../statistics/GoalsView"), "GoalsView"),
  characters: lazyView(() => import("../characters/CharactersView"), "CharactersView"),
  settings: lazyView(() => import("./SettingsView"), "SettingsView"),
  glossary: lazyView(() => import("../notes/GlossaryView"), "GlossaryView"),
  tasks: lazyView(() => import("../notes/TasksView"), "TasksView"),
  bibliography: lazyView(() => import("../notes/BibliographyView"), "BibliographyView"),
  moodboard: lazyView(() => import("../moodboard/MoodboardView"), "MoodboardView"),
  export: lazyView(() => import("../publish/ExportView"), "ExportView"),
  security: lazyView(() => import("../publish/OpenBookSecurityView"), "OpenBookSecurityView"),
  translations: lazyView(() => import("../lang/translations/TranslationsView"), "TranslationsView"),
};
