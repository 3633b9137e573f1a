import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUiLanguage } from "../../i18n";
import { localFileUrl, setCommandChannel } from "../../platform/commands";
import { bookRelativePath } from "./bookImages";
import { isInMoodboard } from "../../moodboard/LivreImagesPanel";
import { gridThumbnailSize, lazyThumbnails, resetThumbnailCache, thumbnailUrl, windowedThumbnails } from "./thumbnails";

/** A fake back end whose thumbnail answers the test releases one by one. */
function fakeThumbnails(answer: (path: string) => string | Error) {
  const asked: string[] = [];
  const sizes: number[] = [];
  const waiting: (() => void)[] = [];
  let running = 0;
  let mostRunning = 0;
  setCommandChannel({
    invoke: (name, args = {}) => {
      expect(name).toBe("image_thumbnail");
      const path = String(args.path);
      asked.push(path);
      sizes.push(Number(args.maxSize));
      running++;
      mostRunning = Math.max(mostRunning, running);
      return new Promise((resolve, reject) =>
        waiting.push(() => {
          running--;
          const result = answer(path);
          if (result instanceof Error) reject(result.message);
          else resolve(result);
        }),
      );
    },
  });
  const settle = async () => {
    for (let round = 0; round < 20; round++) {
      while (waiting.length > 0) waiting.shift()!();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };
  return { asked, sizes, settle, mostRunning: () => mostRunning };
}

beforeEach(() => resetThumbnailCache());
afterEach(() => {
  setCommandChannel(null);
  vi.restoreAllMocks();
});

describe("thumbnailUrl", () => {
  it("runs at most two requests at once, asks once per picture and answers local-file URLs", async () => {
    const back = fakeThumbnails((path) => `/cache/${path.slice(1)}.jpg`);
    const answers = Promise.all(["/a.png", "/b.png", "/c.png", "/a.png", "/d.png"].map(thumbnailUrl));
    await back.settle();
    expect(await answers).toEqual(["/cache/a.png.jpg", "/cache/b.png.jpg", "/cache/c.png.jpg", "/cache/a.png.jpg", "/cache/d.png.jpg"].map(localFileUrl));
    expect(back.asked).toEqual(["/a.png", "/b.png", "/c.png", "/d.png"]);
    expect(back.sizes).toEqual([1600, 1600, 1600, 1600]);
    expect(back.mostRunning()).toBe(2);
  });

  it("answers null for a failure and asks again once the failure is old", async () => {
    let now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const back = fakeThumbnails(() => new Error("Image introuvable : No such file or directory (os error 2)"));
    const first = thumbnailUrl("/x.png");
    await back.settle();
    expect(await first).toBeNull();
    const again = thumbnailUrl("/x.png");
    await back.settle();
    expect(await again).toBeNull();
    expect(back.asked).toHaveLength(1);
    now += 60_000;
    const later = thumbnailUrl("/x.png");
    await back.settle();
    await later;
    expect(back.asked).toHaveLength(2);
  });
});

describe("lazyThumbnails", () => {
  it("loads waiting pictures once, tries the other spellings, and falls back to the picture itself", async () => {
    const back = fakeThumbnails((path) => (path === "/livre/images/Photo.PNG" ? "/cache/k.jpg" : new Error("Image introuvable : x")));
    const root = document.createElement("div");
    root.innerHTML = [
      '<img data-src-path="images/Photo. png">',
      '<img data-orig-path="/abs/manque.jpg">',
      '<img data-src-path="https://x.org/p.jpg" src="https://x.org/p.jpg">',
    ].join("");
    lazyThumbnails(root, "/livre");
    await back.settle();
    const [found, missing, remote] = Array.from(root.querySelectorAll("img"));
    expect(found.getAttribute("src")).toBe(localFileUrl("/cache/k.jpg"));
    expect(missing.getAttribute("src")).toBe(localFileUrl("/abs/manque.jpg"));
    expect(remote.hasAttribute("data-thumb-for")).toBe(false);
    // The two pictures load side by side: each one's spellings in order.
    expect(back.asked.filter((path) => path.startsWith("/livre"))).toEqual(["/livre/images/Photo. png", "/livre/images/Photo.png", "/livre/images/Photo.PNG"]);
    expect(back.asked.filter((path) => path.startsWith("/abs"))).toEqual(["/abs/manque.jpg", "/abs/manque.JPG"]);

    // Asked again (the preview redrawn), nothing already asked for is asked twice.
    lazyThumbnails(root, "/livre");
    await back.settle();
    expect(back.asked).toHaveLength(5);
  });

  it("also loads the waiting pictures drawn later under the root, once they come near", async () => {
    const back = fakeThumbnails(() => "/cache/k.jpg");
    let notify: IntersectionObserverCallback = () => undefined;
    const observed: Element[] = [];
    class FakeObserver {
      constructor(callback: IntersectionObserverCallback) {
        notify = callback;
      }
      observe(element: Element) {
        observed.push(element);
      }
      unobserve() {}
      disconnect() {}
    }
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    try {
      const root = document.createElement("div");
      const stop = lazyThumbnails(root, "/livre");
      const part = document.createElement("div");
      part.innerHTML = '<figure><img data-orig-path="images/a.png"></figure><img data-orig-path="images/b.png" src="x">';
      root.append(part);
      await Promise.resolve();
      const [waiting] = Array.from(part.querySelectorAll("img"));
      expect(observed).toEqual([waiting]);
      notify([{ target: waiting, isIntersecting: true } as unknown as IntersectionObserverEntry], {} as IntersectionObserver);
      await back.settle();
      expect(back.asked).toEqual(["/livre/images/a.png"]);
      expect(waiting.getAttribute("src")).toBe(localFileUrl("/cache/k.jpg"));
      // Stopped, it no longer watches what is drawn.
      stop();
      const later = document.createElement("img");
      later.setAttribute("data-orig-path", "images/c.png");
      root.append(later);
      await Promise.resolve();
      expect(observed).toHaveLength(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("windowedThumbnails", () => {
  it("gives a picture its thumbnail near the visible area, at its cell's size, takes it back far away, and asks only once", async () => {
    let notify: (entries: { target: Element; isIntersecting: boolean; boundingClientRect?: { width: number } }[]) => void = () => undefined;
    class FakeObserver {
      constructor(callback: typeof notify) {
        notify = callback;
      }
      observe() {}
      disconnect() {}
    }
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const back = fakeThumbnails((path) => `/cache${path}`);
    const root = document.createElement("div");
    root.innerHTML = '<img data-src-path="/livre/inspirations/a.jpg"><img data-src-path="/livre/inspirations/b.jpg">';
    const [a, b] = Array.from(root.querySelectorAll("img"));
    const stop = windowedThumbnails(root);

    notify([{ target: a, isIntersecting: true, boundingClientRect: { width: 130 } }, { target: b, isIntersecting: false }]);
    await back.settle();
    expect(a.getAttribute("src")).toBe(localFileUrl("/cache/livre/inspirations/a.jpg"));
    expect(back.sizes).toEqual([256]);
    expect(b.hasAttribute("src")).toBe(false);

    notify([{ target: a, isIntersecting: false }]);
    expect(a.hasAttribute("src")).toBe(false);
    notify([{ target: a, isIntersecting: true, boundingClientRect: { width: 130 } }]);
    await back.settle();
    expect(a.getAttribute("src")).toBe(localFileUrl("/cache/livre/inspirations/a.jpg"));
    expect(back.asked).toEqual(["/livre/inspirations/a.jpg"]);
    stop();
    vi.unstubAllGlobals();
  });
});

describe("gridThumbnailSize", () => {
  it("asks one and a half times the cell at the screen's pixel ratio, in steps of 128, from 256 to 1600", () => {
    const cases: [number, number, number][] = [
      [88, 1, 256],
      [130, 1, 256],
      [171, 1, 384],
      [170, 2, 512],
      [250, 1, 384],
      [300, 1, 512],
      [1200, 1, 1600],
      [0, 1, 384],
    ];
    expect(cases.map(([width, ratio]) => gridThumbnailSize(width, ratio))).toEqual(cases.map(([, , size]) => size));
  });
});

describe("refused pictures", () => {
  const REFUSAL = "Image trop grande : 20000 × 20000 pixels";

  it("shows the placeholder with the reason in the grid and the preview, never the picture itself", async () => {
    setUiLanguage("fr");
    const back = fakeThumbnails((path) => (path.includes("bomb") ? new Error(REFUSAL) : new Error("Image introuvable : x")));
    const root = document.createElement("div");
    root.innerHTML = '<img data-src-path="images/bomb.png"><img data-orig-path="images/manque.png">';
    lazyThumbnails(root, "/livre");
    const grid = document.createElement("div");
    grid.innerHTML = '<img data-src-path="/livre/images/bomb.png">';
    windowedThumbnails(grid);
    await back.settle();
    const [bomb, missing] = Array.from(root.querySelectorAll("img"));
    for (const image of [bomb, grid.querySelector("img")!]) {
      expect(image.getAttribute("data-refused")).toBe(REFUSAL);
      expect(image.alt).toBe("Image trop grande pour être affichée (20000 × 20000 pixels)");
      expect(image.title).toBe(image.alt);
      expect(image.getAttribute("src")).toMatch(/^data:image\/svg\+xml;/);
      expect(decodeURIComponent(image.getAttribute("src")!)).toContain("20000 pixels)");
    }
    // Refused, the picture is not asked for under its other spellings either.
    // (The grid asks at its cell's size, the preview at the large one: once each.)
    expect(back.asked.filter((path) => path.includes("bomb"))).toEqual(["/livre/images/bomb.png", "/livre/images/bomb.png"]);
    expect(back.sizes.filter((_, k) => back.asked[k].includes("bomb")).sort()).toEqual([1600, 384]);
    // A missing picture keeps its address: the page shows it missing, as before.
    expect(missing.getAttribute("src")).toBe(localFileUrl("/livre/images/manque.png"));
  });
});

describe("moodboard paths", () => {
  it.each([
    ["/livre", "/livre/inspirations/a.jpg", "inspirations/a.jpg"],
    ["/livre", "/livre2/inspirations/a.jpg", "a.jpg"],
    ["", "/x/y.png", "y.png"],
  ])("bookRelativePath(%s, %s) = %s", (book, path, relative) => {
    expect(bookRelativePath(book, path)).toBe(relative);
  });

  it.each([
    ["images/photo.jpg", ["/livre/images/photo.jpg"], true],
    ["/livre/images/photo.jpg", ["/livre/images/photo.jpg"], true],
    ["assets/photo.jpg", ["/livre/inspirations/photo.jpg"], true],
    ["photo.jpg", ["/livre/inspirations/myphoto.jpg"], false],
    ["images/a.jpg", ["/livre/inspirations/a.jpeg"], false],
  ])("%s in %j: %s", (written, paths, expected) => {
    expect(isInMoodboard(written, paths, "/livre")).toBe(expected);
  });
});
