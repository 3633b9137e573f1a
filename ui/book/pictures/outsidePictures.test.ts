import { afterEach, describe, expect, it } from "vitest";
import { setCommandChannel, type LinkOutOfBook } from "../../platform/commands";
import { FakeBookChannel } from "../testing/fakeBookChannel";
import { clearPictureAccess, findOutsidePictures, outsidePictureRefusal, placeOutsideBook, setPictureAccess } from "./outsidePictures";
import { resetThumbnailCache, thumbnailAnswer } from "./thumbnails";

const BOOK = "/livres/roman";
const LINKS: LinkOutOfBook[] = [
  { file: "images", path: `${BOOK}/images`, target: "/disque/photos/", kind: "picture" },
  { file: "inspirations/carte.png", path: `${BOOK}/inspirations/carte.png`, target: "/ailleurs/carte.png", kind: "picture" },
];

afterEach(() => {
  clearPictureAccess();
  resetThumbnailCache();
  setCommandChannel(null);
});

describe("placeOutsideBook", () => {
  it.each([
    ["a picture inside, relative", "inspirations/ici.png", null],
    ["a picture inside, absolute", `${BOOK}/images/../assets/a.png`, null],
    ["an absolute picture elsewhere", "/home/auteur/photo.png", "/home/auteur/photo.png"],
    ["a file: address elsewhere", "file:///etc/vue.png", "/etc/vue.png"],
    ["steps above the book", "../../secret.jpg", "/secret.jpg"],
    ["steps out and back in", "../roman/inspirations/ici.png", null],
    ["a sibling folder sharing the book's name as a prefix", "/livres/roman2/x.png", "/livres/roman2/x.png"],
    ["beneath a picture folder linked out", "images/sous/plan.png", "/disque/photos/sous/plan.png"],
    ["a picture entry linked out", `${BOOK}/inspirations/carte.png`, "/ailleurs/carte.png"],
    ["a web picture", "https://exemple.org/a.png", null],
    ["an inline picture", "data:image/png;base64,AAAA", null],
  ])("%s", (_, path, expected) => {
    expect(placeOutsideBook(`${BOOK}/`, path, LINKS)).toBe(expected);
  });
});

describe("outside pictures", () => {
  it("lists each place the characters and the manuscript take from outside once, as it is written", () => {
    const personnages =
      "* Personnages\n** Alice\n- image: /home/a/p.png\n- inspirations: ../../s.jpg, inspirations/ici.png\n** Bruno\n- image: /home/a/p.png\n";
    const livre = "* Un\n[[file:/etc/vue.png]]\n![carte](../../../s.jpg)\nVoir /tmp/x.jpg et [[images/plan.png][plan]].\n";
    expect(findOutsidePictures(BOOK, { personnages, livre }, LINKS)).toEqual([
      { named: "/home/a/p.png", target: "/home/a/p.png" },
      { named: "../../s.jpg", target: "/s.jpg" },
      { named: "/etc/vue.png", target: "/etc/vue.png" },
      { named: "images/plan.png", target: "/disque/photos/plan.png" },
      { named: "/tmp/x.jpg", target: "/tmp/x.jpg" },
    ]);
  });

  it("are refused until allowed, a linked folder allowing what is beneath it, and never asked of the back end", async () => {
    const channel = new FakeBookChannel().install();
    setPictureAccess(BOOK, LINKS, ["/home/a/p.png", "/disque/photos"]);
    expect(outsidePictureRefusal("/home/a/p.png")).toBeNull();
    expect(outsidePictureRefusal(`${BOOK}/images/sous/plan.png`)).toBeNull();
    expect(outsidePictureRefusal(`${BOOK}/inspirations/ici.png`)).toBeNull();
    expect(outsidePictureRefusal("/home/a/autre.png")).toBe("Image hors du livre : /home/a/autre.png");
    expect(outsidePictureRefusal(`${BOOK}/inspirations/carte.png`)).toBe("Image hors du livre : /ailleurs/carte.png");

    expect(await thumbnailAnswer("/home/a/autre.png")).toEqual({ refusal: "Image hors du livre : /home/a/autre.png" });
    expect(channel.callsOf("image_thumbnail")).toEqual([]);
    // No book open: no rule (the covers of the recent books are shown).
    clearPictureAccess();
    expect(outsidePictureRefusal("/home/a/autre.png")).toBeNull();
  });
});
