// Builds the stream-render page as one script for the benchmark. The aliases
// swap in counting wrappers so the page can report which rows drew.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));

export default defineConfig({
  root: join(here, '..'),
  configFile: false,
  logLevel: 'warn',
  plugins: [react()],
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  resolve: {
    alias: [
      { find: /^@tidewright\/shared\/markdown-lite$/, replacement: join(here, 'stream-render.markdown.ts') },
      // Components import '../lib/cockpit', the console's logic './cockpit'.
      { find: /^(\.\.\/lib|\.)\/cockpit$/, replacement: join(here, 'stream-render.cockpit.ts') },
      { find: /^\.\.\/lib\/console$/, replacement: join(here, 'stream-render.console.ts') },
    ],
  },
  build: {
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: false,
    lib: {
      entry: join(here, 'stream-render.page.tsx'),
      formats: ['iife'],
      name: 'StreamRenderBench',
      fileName: () => 'bench.js',
      cssFileName: 'bench',
    },
  },
});
