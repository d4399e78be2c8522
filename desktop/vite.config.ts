import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The build output is the input of the shell's embedded asset table: every
// emitted file becomes one entry, so the file set must stay exact — the page,
// the four icons from public/, the bundle with its stylesheet, the two images
// the bundle imports, and the two shell-interface chunks (core, window) that
// desktop/src/shell/index.ts loads on demand; each script with its source map.
export default defineConfig({
  plugins: [react()],
  base: '/',
  // Outside the shell the dev server serves the page on this address.
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: true,
    // Images stay files (the asset table holds them), never data URLs.
    assetsInlineLimit: 0,
    // The shell serves everything itself; no polyfill script in the bundle.
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
});
