import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const require = createRequire(import.meta.url);

// The licence of every bundled font travels with the build output, read from the npm
// package that ships the font.
const fontPackages = ["jetbrains-mono", "noto-sans-sc", "noto-serif-sc", "plus-jakarta-sans"];

function fontLicenses(): Plugin {
  return {
    name: "quorvil-font-licenses",
    apply: "build",
    generateBundle() {
      for (const name of fontPackages) {
        const manifest = require.resolve(`@fontsource-variable/${name}/package.json`);
        this.emitFile({
          type: "asset",
          fileName: `fonts/licenses/${name}.txt`,
          source: readFileSync(join(dirname(manifest), "LICENSE"), "utf8"),
        });
      }
    },
  };
}

// The output is compressed into the executable's asset table: one page, its script and style
// sheet, one script for each language's texts but English, loaded once that language is
// chosen, and the files they name. Nothing is inlined as a data URL, so that the
// page's content-security policy can stay at 'self'.
export default defineConfig({
  base: "/",
  plugins: [fontLicenses()],
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    target: "safari16",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
  // Each test file runs in a fresh context of a few long-lived workers: a new process and a new
  // DOM for every file cost four times the processor time for the same isolation.
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testing/catalogsLoaded.ts"],
    pool: "vmThreads",
    minWorkers: 1,
    maxWorkers: 4,
    // A test's own limit is far beyond what a loaded two-core machine takes: vitest's 5 s ran
    // out for tests that take a tenth of a second on an idle one while builds and other tests
    // held every core.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
