import { setUiLanguage, UI_LANGUAGES, isUiLanguage } from "./i18n";
import { useI18n } from "./useI18n";

/** The interface language menu, each language shown by its own name. */
export function UiLanguageSelect({ className = "" }: { className?: string }) {
  const { t, lang } = useI18n();
  const label = t("settings.languageSection");
  return (
    <label className={`ui-lang-select ${className}`.trim()} title={label}>
      <i className="fa fa-globe" aria-hidden="true" />
      <select
        value={lang}
        aria-label={label}
        onChange={(event) => {
          if (isUiLanguage(event.target.value)) setUiLanguage(event.target.value);
        }}
      >
        {UI_LANGUAGES.map((language) => (
          <option key={language.id} value={language.id}>
            {language.label}
          </option>
        ))}
      </select>
    </label>
  );
}
