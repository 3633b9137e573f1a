export interface PathFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  onBrowse: () => void;
  browseLabel: string;
  placeholder?: string;
}

/** A labelled path that can be typed or chosen with the desktop's file dialog. */
export function PathField({ label, value, onChange, onBrowse, browseLabel, placeholder }: PathFieldProps) {
  return (
    <label className="path-field">
      <span>{label}</span>
      <div className="path-row">
        <input
          type="text"
          spellCheck={false}
          value={value}
          placeholder={placeholder}
          onChange={(event) => onChange(event.target.value)}
        />
        <button type="button" className="btn secondary" onClick={onBrowse}>
          {browseLabel}
        </button>
      </div>
    </label>
  );
}
