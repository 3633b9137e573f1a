import { afterEach, describe, expect, it } from "vitest";
import { setUiLanguage } from "../../i18n";
import { localFileUrl } from "../../platform/commands";
import { localFilePath, refusalText, refusedPictureUrl, watchRefusedPictures } from "./refusedPicture";

afterEach(() => setUiLanguage("fr"));

describe("refusalText", () => {
  it.each([
    ["fr", "Image trop grande : 20000 × 20000 pixels", "Image trop grande pour être affichée (20000 × 20000 pixels)"],
    ["en", "Image trop grande : 20000 × 20000 pixels", "Image too large to display (20000 × 20000 pixels)"],
    ["en", "Format d'image non pris en charge", "Image not shown: unsupported image format"],
    ["fr", "Image illisible : ce n'est pas un fichier ordinaire", "Image non affichée : ce n'est pas un fichier ordinaire (un périphérique, un tube ou un dossier)"],
    ["en", "Image trop lourde : 1073741884 octets pour 1 × 1 pixels", "Image not shown: 1074 MB for only 1 × 1 pixels"],
    ["es", "Dessin SVG trop lourd : 5242880 octets", "Dibujo SVG no mostrado: archivo demasiado pesado (5.2 MB)"],
    ["ja", "Dessin SVG trop long à tracer (plus de 10 s)", "SVG 図を表示できません：描画に 10 秒以上かかります"],
    ["zh", "Dessin SVG refusé : exceeded more than 500000 referenced elements", "SVG 图未显示：exceeded more than 500000 referenced elements"],
    ["fr", "gifload: no frames in GIF", "Image non affichée : gifload: no frames in GIF"],
  ] as const)("in %s, %j reads %j", (language, reason, text) => {
    setUiLanguage(language);
    expect(refusalText(reason)).toBe(text);
  });
});

describe("refusedPictureUrl", () => {
  it("draws the words as text, never as markup, wrapped on lines", () => {
    const text = 'Image non affichée : <b onclick="x">gras</b> & fin';
    const svg = decodeURIComponent(refusedPictureUrl(text));
    expect(svg).not.toContain("<b ");
    const lines = Array.from(svg.matchAll(/<tspan [^>]*>([^<]*)<\/tspan>/g), (match) => match[1]);
    expect(lines.length).toBeGreaterThan(2);
    const unescaped = lines.join(" ").replace(/&#(\d+);/g, (_, code) => String.fromCharCode(Number(code)));
    expect(unescaped).toBe(text);
  });
});

describe("watchRefusedPictures", () => {
  it("puts the placeholder in place of a local picture the shell refused, and leaves the others", async () => {
    const asked: string[] = [];
    const stop = watchRefusedPictures(document, async (path) => {
      asked.push(path);
      return path.endsWith("bomb.png") ? "Image trop grande : 20000 × 20000 pixels" : "Image introuvable : x";
    });
    document.body.innerHTML = `<img id="bomb" src="${localFileUrl("/livre/images/é bomb.png")}"><img id="missing" src="${localFileUrl("/livre/manque.png")}"><img id="web" src="https://example.org/a.png">`;
    for (const id of ["bomb", "missing", "web"]) document.getElementById(id)!.dispatchEvent(new Event("error"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(asked).toEqual(["/livre/images/é bomb.png", "/livre/manque.png"]);
    expect(document.getElementById("bomb")!.getAttribute("data-refused")).toBe("Image trop grande : 20000 × 20000 pixels");
    expect(document.getElementById("missing")!.getAttribute("src")).toBe(localFileUrl("/livre/manque.png"));
    expect(document.getElementById("web")!.hasAttribute("data-refused")).toBe(false);
    // The same element then drawing another picture says nothing of the refused one.
    const reused = document.getElementById("bomb") as HTMLImageElement;
    reused.src = localFileUrl("/livre/images/petite.png");
    reused.dispatchEvent(new Event("load"));
    expect(reused.hasAttribute("data-refused")).toBe(false);
    expect(reused.title).toBe("");
    stop();
    document.body.innerHTML = "";
  });

  it("reads the path back from a local-file address", () => {
    expect(localFilePath(localFileUrl("/a b/#c%/d.png"))).toBe("/a b/#c%/d.png");
    expect(localFilePath("https://x/y.png")).toBeNull();
  });
});
