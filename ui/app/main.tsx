import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/app.css";
import { Root } from "./Root";
import { applyTheme, loadTheme } from "../platform/themes";
import { watchRefusedPictures } from "../book/pictures/refusedPicture";
import { thumbnailAnswer } from "../book/pictures/thumbnails";

// The stored theme is in force before anything is drawn, so the page never flashes another one.
applyTheme(loadTheme());

// A picture the shell refuses to serve (too many pixels) says why in its place, in every view.
watchRefusedPictures(document, async (path) => {
  const answer = await thumbnailAnswer(path);
  return "refusal" in answer ? answer.refusal : null;
});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
