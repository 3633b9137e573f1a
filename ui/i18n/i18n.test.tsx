import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useMemo } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  DICTIONARIES,
  getUiLanguage,
  initialUiLanguage,
  setUiLanguage,
  subscribeUiLanguage,
  translate,
} from "./i18n";
import { UiLanguageSelect } from "./UiLanguageSelect";
import { useI18n } from "./useI18n";

beforeEach(() => {
  localStorage.clear();
  setUiLanguage("fr");
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("initial language", () => {
  it.each([
    ["a stored interface language wins over the web view's", "ja", "en-GB", "ja"],
    ["a stored language that is no interface language gives way to the web view's", "de", "es-ES", "es"],
    ["the web view's tag is read by its first two letters, any case", null, "ZH-Hans", "zh"],
    ["a British English web view gives English", null, "en-GB", "en"],
    ["a Brazilian Portuguese web view with nothing stored gives French", null, "pt-BR", "fr"],
    ["no web view language gives French", null, undefined, "fr"],
    ["a stored value is compared exactly", "EN", "pt-BR", "fr"],
  ])("%s", (_label, stored, preferred, expected) => {
    expect(initialUiLanguage(stored, preferred)).toBe(expected);
  });

  it("is decided when the module loads and shown on the document element", async () => {
    localStorage.setItem("velmora-gui:lang", "de");
    vi.stubGlobal("navigator", { ...navigator, language: "es-ES" });
    document.documentElement.lang = "fr";
    vi.resetModules();
    const fresh = await import("./i18n");
    expect(fresh.getUiLanguage()).toBe("es");
    expect(document.documentElement.lang).toBe("es");
  });
});

describe("setUiLanguage", () => {
  it("makes the language current, remembers it, shows it and tells listeners once", () => {
    const heard: string[] = [];
    const stop = subscribeUiLanguage((id) => heard.push(id));
    setUiLanguage("en");
    setUiLanguage("en");
    stop();
    setUiLanguage("ja");
    expect(getUiLanguage()).toBe("ja");
    expect(localStorage.getItem("velmora-gui:lang")).toBe("ja");
    expect(document.documentElement.lang).toBe("ja");
    expect(heard).toEqual(["en"]);
  });
});

describe("translate", () => {
  function withoutEntry(language: "fr" | "ja", key: string, run: () => void) {
    const dictionary = DICTIONARIES[language] as Record<string, string>;
    const saved = dictionary[key];
    delete dictionary[key];
    try {
      run();
    } finally {
      dictionary[key] = saved;
    }
  }

  it("in Japanese, a key missing from the Japanese dictionary shows the English text", () => {
    setUiLanguage("ja");
    withoutEntry("ja", "common.open", () => expect(translate("common.open")).toBe("Open"));
  });

  it("in French, a key missing from the French dictionary shows the key itself, never the English text", () => {
    withoutEntry("fr", "common.open", () => expect(translate("common.open")).toBe("common.open"));
  });

  it.each([
    ["fr", "Annuler"],
    ["es", "Cancelar"],
    ["zh", "取消"],
  ] as const)("in %s a known key shows its own text", (language, text) => {
    setUiLanguage(language);
    expect(translate("common.cancel")).toBe(text);
  });

  it.each([
    ["an unknown key", "nope.missing", undefined, "nope.missing"],
    ["a name of the object prototype", "constructor", undefined, "constructor"],
    ["a parameter filled in", "sidebar.characterCount", { count: 3 }, "3 personnages"],
    ["no parameters keep the placeholder", "sidebar.characterCount", undefined, "{count} personnages"],
    ["a placeholder without its parameter stays", "goals.ofGoal", { pct: 40 }, "40 % de {goal}"],
    ["numbers are written plainly, without grouping", "goals.words", { n: 1234567.5 }, "1234567.5 mots"],
    ["every occurrence is filled", "{a}-{a}-{b_2}", { a: "x", b_2: 0 }, "x-x-0"],
    ["replacement text is not read as a pattern", "sidebar.openInEmacs", { file: "$& $1 {file}" }, "Ouvrir $& $1 {file} dans Emacs"],
  ])("%s", (_label, key, params, expected) => {
    expect(translate(key, params)).toBe(expected);
  });

  it("fills a placeholder only from the parameters' own properties", () => {
    const inherited = Object.create({ count: 9 }) as Record<string, unknown>;
    expect(translate("sidebar.characterCount", inherited)).toBe("{count} personnages");
    expect(translate("{toString} {constructor} {count}", { count: 2 })).toBe("{toString} {constructor} 2");
  });
});

describe("useI18n and UiLanguageSelect", () => {
  let computed = 0;
  function Probe() {
    const { t, lang } = useI18n();
    const title = useMemo(() => {
      computed++;
      return t("settings.title");
    }, [t]);
    return (
      <p data-testid="probe" data-lang={lang}>
        {title}
      </p>
    );
  }

  it("a language chosen in the menu redraws every user at once and is remembered", () => {
    computed = 0;
    render(
      <>
        <UiLanguageSelect className="sidebar-lang" />
        <Probe />
      </>,
    );
    const select = screen.getByLabelText("Langue de l'interface") as HTMLSelectElement;
    expect(select.value).toBe("fr");
    expect(Array.from(select.options).map((option) => [option.value, option.text])).toEqual([
      ["fr", "Français"],
      ["en", "English"],
      ["es", "Español"],
      ["ja", "日本語"],
      ["zh", "中文"],
    ]);
    const label = select.closest("label")!;
    expect(label.className).toBe("ui-lang-select sidebar-lang");
    expect(label.querySelector("i.fa.fa-globe")?.getAttribute("aria-hidden")).toBe("true");

    fireEvent.change(select, { target: { value: "en" } });

    expect(screen.getByTestId("probe").textContent).toBe("Settings");
    expect(screen.getByTestId("probe").dataset.lang).toBe("en");
    expect(computed).toBe(2);
    expect(select.value).toBe("en");
    expect(select.getAttribute("aria-label")).toBe("Interface language");
    expect(localStorage.getItem("velmora-gui:lang")).toBe("en");
  });

  it("without a class the label carries only its own", () => {
    render(<UiLanguageSelect />);
    expect(screen.getByTitle("Langue de l'interface").className).toBe("ui-lang-select");
  });
});
