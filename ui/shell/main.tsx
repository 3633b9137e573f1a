import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/app.css";
import { Root } from "./Root";
import { applyTheme, loadTheme } from "./themes";

// The stored theme is in force before anything is drawn, so the page never flashes another one.
applyTheme(loadTheme());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
