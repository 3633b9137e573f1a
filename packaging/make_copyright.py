#!/usr/bin/env python3
"""The package's copyright file, in Debian's machine-readable format.

Usage: make_copyright.py <copyright.head> <licences.json> <fork-awesome folder> <output>

The head holds the project's own paragraphs. The front-end build lists, in licences.json, every
library it bundled into the script with its licence text; the icon font comes through the style
sheet, which that list does not see, so its licence is read from its own package. Each library
gets a Files paragraph with the copyright lines of its own licence text; each licence's text is
written once, as a stand-alone paragraph, since the libraries' texts differ only in those lines.
"""
import json
import re
import sys

# "Copyright (c) 2021, Someone" and "Copyright 2010-2026 Someone", not "the above copyright notice".
COPYRIGHT_LINE = re.compile(r"^\s*copyright\s+(?:\(c\)|©|\d)", re.IGNORECASE)
# The title some copies put above the MIT text ("MIT License", "The MIT License (MIT)").
TITLE_LINE = re.compile(r"^\s*(?:the\s+)?mit\s+license(?:\s+\(mit\))?\s*$", re.IGNORECASE)


def holders(text: str) -> list[str]:
    """The holders named by a licence text's copyright lines, without the word "Copyright"."""
    found = []
    for line in text.splitlines():
        if COPYRIGHT_LINE.match(line):
            holder = re.sub(r"^\s*copyright\s+(?:\(c\)\s*|©\s*)?", "", line, flags=re.IGNORECASE).strip()
            if holder not in found:
                found.append(holder)
    return found


def licence_body(text: str) -> str:
    """A licence text without its title and copyright lines, and without blank lines at its ends."""
    lines = [line.rstrip() for line in text.splitlines() if not COPYRIGHT_LINE.match(line) and not TITLE_LINE.match(line)]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def field_text(text: str) -> str:
    """A multi-line field value: each line indented by one blank, an empty line written " ."."""
    return "\n".join(f" {line}" if line.strip() else " ." for line in text.splitlines())


def fork_awesome(folder: str) -> tuple[list[dict], dict[str, str]]:
    """The icon font's two parts: its style sheet under MIT and its font files under OFL-1.1."""
    with open(f"{folder}/package.json", encoding="utf-8") as file:
        version = json.load(file)["version"]
    with open(f"{folder}/LICENSES", encoding="utf-8") as file:
        text = file.read()
    sections = [section for section in re.split(r"^\*{20,}\s*$", text, flags=re.MULTILINE)]
    css = next(section for section in sections if "MIT License" in section)
    font = next(section for section in sections if "SIL OPEN FONT LICENSE" in section)
    ofl = font[font.index("SIL OPEN FONT LICENSE Version 1.1") :]
    entries = [
        {"files": "ui/node_modules/fork-awesome/css/*", "name": f"fork-awesome {version} (style sheet)", "holders": holders(css), "licence": "MIT"},
        {"files": "ui/node_modules/fork-awesome/fonts/*", "name": f"fork-awesome {version} (font)", "holders": holders(font), "licence": "OFL-1.1"},
    ]
    return entries, {"OFL-1.1": licence_body(ofl)}


def main() -> None:
    head_path, licences_path, fork_awesome_folder, output = sys.argv[1:5]
    with open(head_path, encoding="utf-8") as file:
        head = file.read().rstrip("\n")
    with open(licences_path, encoding="utf-8") as file:
        bundled = json.load(file)

    entries = []
    texts: dict[str, str] = {}
    for library in sorted(bundled, key=lambda item: item["name"]):
        licence = library["identifier"]
        text = library.get("text") or ""
        if not text.strip():
            raise SystemExit(f"make_copyright: {library['name']} comes without a licence text")
        entries.append(
            {
                "files": f"ui/node_modules/{library['name']}/*",
                "name": f"{library['name']} {library['version']}",
                "holders": holders(text) or [f"the authors of {library['name']}"],
                "licence": licence,
            }
        )
        texts.setdefault(licence, licence_body(text))
    font_entries, font_texts = fork_awesome(fork_awesome_folder)
    entries += font_entries
    for licence, text in font_texts.items():
        texts.setdefault(licence, text)

    paragraphs = [head]
    for entry in entries:
        copyright = "\n".join(f"{'Copyright:' if i == 0 else '          '} {holder}" for i, holder in enumerate(entry["holders"]))
        paragraphs.append(f"Files: {entry['files']}\n{copyright}\nLicense: {entry['licence']}\nComment: {entry['name']}, bundled into the program")
    for licence in sorted(texts):
        paragraphs.append(f"License: {licence}\n{field_text(texts[licence])}")
    with open(output, "w", encoding="utf-8") as file:
        file.write("\n\n".join(paragraphs) + "\n")


if __name__ == "__main__":
    main()
