import { useEffect, useRef } from "react";

/**
 * A ref for a colour input that calls `onChosen` once a colour is chosen, not on every move of
 * the picker's cursor (React's onChange follows the cursor; the native "change" event ends the
 * choice). `shown` says whether the input is drawn: the listener is attached when it appears.
 */
export function useColourChosen(onChosen: (colour: string) => void, shown = true) {
  const pickerRef = useRef<HTMLInputElement>(null);
  const latest = useRef(onChosen);
  latest.current = onChosen;
  useEffect(() => {
    const picker = pickerRef.current;
    if (!picker) return;
    const onChange = () => latest.current(picker.value);
    picker.addEventListener("change", onChange);
    return () => picker.removeEventListener("change", onChange);
  }, [shown]);
  return pickerRef;
}
