import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/app.css";

// The application root; the frame and its views mount here as they are built.
function Root() {
  return null;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
