/**
 * The translation server's state while the translations view is shown: whether it answers,
 * the local container's state, starting and stopping it, and making sure a server answers
 * before a machine translation (starting the container and waiting for it when it is local).
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { translate } from "../../i18n";
import { errorText } from "../../platform/errorText";
import { showToast } from "../../platform/toasts";
import {
  fetchLtContainerState,
  fetchLtLanguages,
  isLocalUrl,
  loadLibreTranslateSettings,
  portFromUrl,
  saveLibreTranslateSettings,
  SERVER_POLL_MS,
  SERVER_WAIT_MS,
  startLtContainer,
  stopLtContainer,
  type ContainerState,
  type LibreTranslateSettings,
  type LtLanguage,
} from "./libreTranslate";


/** A pause that the author can end early; a cancelled pause resolves false at once. */
class Wait {
  cancelled = false;
  private wake: (() => void) | null = null;

  sleep(ms: number): Promise<boolean> {
    if (this.cancelled) return Promise.resolve(false);
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.wake = null;
        resolve(!this.cancelled);
      }, ms);
      this.wake = () => {
        clearTimeout(timer);
        resolve(false);
      };
    });
  }

  cancel(): void {
    this.cancelled = true;
    this.wake?.();
    this.wake = null;
  }
}

export interface TranslationServer {
  settings: LibreTranslateSettings;
  setSettings: (change: Partial<LibreTranslateSettings>) => void;
  ltLanguages: LtLanguage[] | null;
  ltError: string | null;
  containerState: ContainerState | null;
  containerBusy: boolean;
  /** A machine translation waits for the server to come up. */
  waiting: boolean;
  warmingUp: boolean;
  refreshServer: () => Promise<void>;
  toggleContainer: (start: boolean) => Promise<void>;
  /** The offered languages once a server answers, or null when none will (reported to the author). */
  ensureServer: () => Promise<LtLanguage[] | null>;
  cancelWait: () => void;
}

export function useTranslationServer(): TranslationServer {
  const [settings, setSettingsState] = useState(loadLibreTranslateSettings);
  const [ltLanguages, setLtLanguages] = useState<LtLanguage[] | null>(null);
  const [ltError, setLtError] = useState<string | null>(null);
  const [containerState, setContainerState] = useState<ContainerState | null>(null);
  const [containerBusy, setContainerBusy] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const alive = useRef(true);
  const wait = useRef<Wait | null>(null);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      wait.current?.cancel();
    };
  }, []);

  const setSettings = useCallback((change: Partial<LibreTranslateSettings>) => {
    const next = { ...settingsRef.current, ...change };
    settingsRef.current = next;
    setSettingsState(next);
    saveLibreTranslateSettings(next);
  }, []);

  const readState = async (): Promise<ContainerState> => {
    const state = await fetchLtContainerState().catch((): ContainerState => "unavailable");
    if (alive.current) setContainerState(state);
    return state;
  };

  /** Asks the server for its languages; null when it does not answer (the error is kept). */
  const askLanguages = async (keepError: boolean): Promise<LtLanguage[] | null> => {
    try {
      const languages = await fetchLtLanguages(settingsRef.current.url);
      if (alive.current) {
        setLtLanguages(languages);
        setLtError(null);
      }
      return languages;
    } catch (error) {
      if (alive.current && keepError) {
        setLtLanguages(null);
        setLtError(errorText(error));
      }
      return null;
    }
  };

  const refreshServer = useCallback(async () => {
    await readState();
    await askLanguages(true);
  }, []);

  const toggleContainer = useCallback(async (start: boolean) => {
    setContainerBusy(true);
    try {
      const state = start ? await startLtContainer(portFromUrl(settingsRef.current.url)) : await stopLtContainer();
      if (alive.current) setContainerState(state);
      showToast(translate(start ? "trad.lt.started" : "trad.lt.stopped"), "info", 5000);
    } catch (error) {
      showToast(errorText(error), "error", 8000);
    } finally {
      if (alive.current) setContainerBusy(false);
    }
    if (alive.current) await refreshServer();
  }, [refreshServer]);

  const ensureServer = useCallback(async (): Promise<LtLanguage[] | null> => {
    const offered = await askLanguages(true);
    if (offered) return offered;
    const unreachable = () => {
      if (alive.current) showToast(translate("trad.lt.unreachable"), "error", 8000);
      return null;
    };
    // A distant server is not the local container: nothing here can bring it up.
    if (!isLocalUrl(settingsRef.current.url)) return unreachable();
    const state = await readState();
    if (!alive.current) return null;
    if (state === "unavailable") return unreachable();
    if (state !== "running") {
      setContainerBusy(true);
      try {
        const started = await startLtContainer(portFromUrl(settingsRef.current.url));
        if (alive.current) setContainerState(started);
        showToast(translate("trad.lt.autoStarting"), "info", 10000);
      } catch (error) {
        showToast(errorText(error), "error", 8000);
        return null;
      } finally {
        if (alive.current) setContainerBusy(false);
      }
    }
    wait.current?.cancel();
    const current = new Wait();
    wait.current = current;
    setWaiting(true);
    try {
      const deadline = Date.now() + SERVER_WAIT_MS;
      while (Date.now() < deadline) {
        if (!(await current.sleep(SERVER_POLL_MS))) return null;
        const languages = await askLanguages(false);
        if (current.cancelled) return null;
        if (languages) {
          showToast(translate("trad.lt.ready"), "success", 5000);
          return languages;
        }
      }
      return unreachable();
    } finally {
      if (wait.current === current) {
        wait.current = null;
        if (alive.current) setWaiting(false);
      }
    }
  }, []);

  const cancelWait = useCallback(() => wait.current?.cancel(), []);

  const warmingUp = containerState === "running" && ltLanguages === null;
  // While the container loads its models, the panel asks every 5 s until the server answers.
  useEffect(() => {
    if (!warmingUp || waiting) return;
    const timer = setInterval(() => void askLanguages(false), SERVER_POLL_MS);
    return () => clearInterval(timer);
  }, [warmingUp, waiting, settings.url]);

  return {
    settings,
    setSettings,
    ltLanguages,
    ltError,
    containerState,
    containerBusy,
    waiting,
    warmingUp,
    refreshServer,
    toggleContainer,
    ensureServer,
    cancelWait,
  };
}
