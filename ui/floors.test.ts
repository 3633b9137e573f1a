/**
 * The front end's floors, read from its own imports: the platform (channel, commands, dialogs,
 * toasts, themes, widgets) imports nothing above it, nothing below the application imports the
 * application, no import runs up from the book's model to the views or from a view to the editor
 * workspace, no view imports another, the book's folder draws nothing but its context, and no
 * module reaches itself again through its imports.
 * A newcomer moving a file learns here, not from a half-loaded page, that an import runs only
 * downwards.
 */
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const UI = dirname(fileURLToPath(import.meta.url));
const SKIPPED = new Set(["node_modules", "dist"]);
/** `from "./x"`, `import "./x.css"` and `import("./x")`: every way a module names another. */
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.{1,2}\/[^"']+)["']/g;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (SKIPPED.has(entry.name)) return [];
    const path = join(dir, entry.name);
    return entry.isDirectory() ? sourceFiles(path) : /\.tsx?$/.test(entry.name) ? [relative(UI, path)] : [];
  });
}

/** Tests and their helpers may put several floors together; only what the page runs is checked. */
const isTestCode = (file: string) => /\.test\.tsx?$/.test(file) || file.split("/").includes("testing");

const files = sourceFiles(UI).filter((file) => !isTestCode(file));
const known = new Set(files);

function importsOf(file: string): string[] {
  const text = readFileSync(join(UI, file), "utf8");
  const targets: string[] = [];
  for (const [, specifier] of text.matchAll(SPECIFIER)) {
    const base = normalize(join(dirname(file), specifier));
    const target = [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`].find((candidate) => known.has(candidate));
    if (target) targets.push(target);
  }
  return targets;
}

const graph = new Map(files.map((file) => [file, importsOf(file)]));
const floorOf = (file: string) => file.split("/")[0];

/** The floors below the views and above them; every other folder directly under ui/ is a view area. */
const FLOORS: Record<string, number> = { platform: 0, i18n: 1, book: 2, editor: 4, app: 5 };
const VIEW_FLOOR = 3;
/** A view's own folder: `plots`, `statistics`, `publish`; the language views each have theirs, `lang/grammar`. */
const viewFolderOf = (file: string) => (floorOf(file) === "lang" ? file.split("/").slice(0, 2).join("/") : floorOf(file));
/**
 * Floors from the bottom: the platform, the interface texts, the book's model (its context,
 * store, edit path, Org model and what several views share), the view areas, the editor
 * workspace that gathers views, the application. Files directly in ui/ (the build's
 * configuration) stand on no floor.
 */
function rankOf(file: string): number | null {
  if (!file.includes("/")) return null;
  return FLOORS[floorOf(file)] ?? VIEW_FLOOR;
}

describe("the front end's floors", () => {
  it("finds the modules and their imports", () => {
    expect(graph.get("app/Root.tsx")).toContain("app/App.tsx");
  });

  it("keeps the platform free of imports from above it, and the application imported by nothing below it", () => {
    const upward = [...graph].flatMap(([file, targets]) =>
      targets
        .filter((target) => (floorOf(file) === "platform" && floorOf(target) !== "platform") || (floorOf(file) !== "app" && floorOf(target) === "app"))
        .map((target) => `${file} -> ${target}`),
    );
    expect(upward).toEqual([]);
  });

  it("runs every import down the floors or along one: the book never imports its views, no view the editor workspace", () => {
    const upward = [...graph].flatMap(([file, targets]) =>
      targets
        .filter((target) => {
          const [from, to] = [rankOf(file), rankOf(target)];
          return from !== null && to !== null && to > from;
        })
        .map((target) => `${file} -> ${target}`),
    );
    expect(upward).toEqual([]);
  });

  it("keeps each view out of the others: they meet in the frame or the editor workspace", () => {
    const across = [...graph].flatMap(([file, targets]) =>
      targets
        .filter((target) => rankOf(file) === VIEW_FLOOR && rankOf(target) === VIEW_FLOOR && viewFolderOf(file) !== viewFolderOf(target))
        .map((target) => `${file} -> ${target}`),
    );
    expect(across).toEqual([]);
  });

  it("keeps every view out of the book's folder: the only component there is the book's context", () => {
    const drawn = files.filter((file) => floorOf(file) === "book" && file.endsWith(".tsx") && file !== "book/BookContext.tsx");
    expect(drawn).toEqual([]);
  });

  it("has no import circle", () => {
    const circles: string[] = [];
    const state = new Map<string, "open" | "done">();
    const path: string[] = [];
    const visit = (file: string) => {
      state.set(file, "open");
      path.push(file);
      for (const target of graph.get(file) ?? []) {
        if (state.get(target) === "open") circles.push([...path.slice(path.indexOf(target)), target].join(" -> "));
        else if (!state.has(target)) visit(target);
      }
      path.pop();
      state.set(file, "done");
    };
    for (const file of graph.keys()) if (!state.has(file)) visit(file);
    expect(circles).toEqual([]);
  });
});
