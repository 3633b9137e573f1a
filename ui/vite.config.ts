import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

// The build output lands in dist/ at the top of the project, where the back end's build
// packs it into the executable.
export default defineConfig({
  plugins: [react()],
  // Absolute asset paths: the page is also served for deep paths (the single-page fallback),
  // where relative ones would point nowhere.
  base: "/",
  build: {
    outDir: fileURLToPath(new URL("../dist", import.meta.url)),
    emptyOutDir: true,
    // The bundled libraries with their licence texts, for the package's copyright file. It lands
    // in a hidden folder, which the packer leaves out of the executable.
    license: { fileName: ".vite/licences.json" },
  },
  test: {
    environment: "jsdom",
    globals: true,
    exclude: ["node_modules/**"],
    projects: [
      { extends: true, test: { name: "ui", include: ["**/*.test.{ts,tsx}"] } },
      // The writing statistics work in calendar days: they run again in two time zones, each
      // across a change of summer time.
      ...["Europe/Paris", "America/New_York"].map((zone) => ({
        extends: true as const,
        test: { name: `stats ${zone}`, include: ["statistics/**/*.test.{ts,tsx}"], env: { TZ: zone } },
      })),
    ],
  },
});
