import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BookLoader } from "./BookLoader";
import { PathField } from "./PathField";

afterEach(cleanup);

describe("PathField", () => {
  it("reports typed text and browse clicks, without spell checking the path", () => {
    const onChange = vi.fn();
    const onBrowse = vi.fn();
    render(
      <PathField label="Dossier parent" value="/home" onChange={onChange} onBrowse={onBrowse} browseLabel="Parcourir…" placeholder="/chemin" />,
    );
    const input = screen.getByLabelText("Dossier parent") as HTMLInputElement;
    expect(input.value).toBe("/home");
    expect(input.getAttribute("spellcheck")).toBe("false");
    fireEvent.change(input, { target: { value: "/home/a" } });
    fireEvent.click(screen.getByRole("button", { name: "Parcourir…" }));
    expect(onChange).toHaveBeenCalledWith("/home/a");
    expect(onBrowse).toHaveBeenCalledTimes(1);
  });
});

describe("BookLoader", () => {
  it("announces its label politely and hides the spinner from assistive technology", () => {
    render(<BookLoader label="Chargement du livre…" />);
    const status = screen.getByRole("status");
    expect(status.getAttribute("aria-live")).toBe("polite");
    expect(status.textContent).toBe("Chargement du livre…");
    expect(status.querySelector(".book-loader-spinner")?.getAttribute("aria-hidden")).toBe("true");
  });
});
