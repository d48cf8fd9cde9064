import { defineConfig } from 'vite';

// The page is built into ui/dist and embedded into the executable.
export default defineConfig({
  root: 'ui',
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
  },
  // The manifest worker is a module of its own, embedded and served like the page's script.
  worker: { format: 'es' },
});
