import { useCallback, useEffect, useState } from "react";
import { getUiLanguage, subscribeUiLanguage, translate, type TextParams, type UiLanguage } from "./i18n";

export type Translate = (key: string, params?: TextParams) => string;

/**
 * The interface texts for a component. A language change draws the component again and gives it
 * a new `t`, so that anything computed from `t` is computed again.
 */
export function useI18n(): { t: Translate; lang: UiLanguage } {
  const [lang, setLang] = useState<UiLanguage>(getUiLanguage);
  useEffect(() => {
    // The language may have changed between the first drawing and this subscription.
    setLang(getUiLanguage());
    return subscribeUiLanguage(setLang);
  }, []);
  const t = useCallback<Translate>((key, params) => translate(key, params), [lang]);
  return { t, lang };
}
