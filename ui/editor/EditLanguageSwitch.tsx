// The switch between a book file and its translations, in the editor's top bar.

import { useBookFields, useBookStore } from "../book/BookContext";
import { isTranslationLanguage, languageLabel } from "../book/translationFiles";
import { useI18n } from "../i18n";
import { useBookSourceLanguage } from "../lang/grammar/useEditorGrammar";
import "./editLanguageSwitch.css";

const MANAGE = "__manage__";

export function EditLanguageSwitch() {
  const { t } = useI18n();
  const { editLang, editTranslations } = useBookFields("editLang", "editTranslations");
  const { setEditLang, refreshEditTranslations, setCurrentView } = useBookStore();
  const sourceLang = useBookSourceLanguage();

  const choose = (value: string) => {
    if (value === MANAGE) setCurrentView("translations");
    else void setEditLang(isTranslationLanguage(value) ? value : null);
  };

  return (
    <label className={`livre-lang-switch${editLang ? " is-translation" : ""}`} title={t("editor.livreLangHint")}>
      <i className="fa fa-language" aria-hidden="true" />
      <select
        value={editLang ?? ""}
        onFocus={() => void refreshEditTranslations()}
        onChange={(event) => choose(event.target.value)}
      >
        <option value="">{t("editor.livreOriginal", { lang: languageLabel(sourceLang) })}</option>
        {editTranslations.map((id) => (
          <option key={id} value={id}>
            {t("editor.livreTranslation", { lang: languageLabel(id) })}
          </option>
        ))}
        <option value={MANAGE}>{t("editor.livreManage")}</option>
      </select>
    </label>
  );
}
