export {
  UI_LANGUAGES,
  getUiLanguage,
  setUiLanguage,
  subscribeUiLanguage,
  translate,
  isUiLanguage,
  type UiLanguage,
  type TextKey,
  type TextParams,
} from "./i18n";
export { useI18n, type Translate } from "./useI18n";
export { UiLanguageSelect } from "./UiLanguageSelect";
