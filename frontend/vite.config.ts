import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// Built into the server's assets/public/dist; hashed files under assets/ are cached for a year.
export default defineConfig({
  // Every component is written with <script setup>: Vue's Options API support is left out of
  // the entry script (the first screen's largest download).
  plugins: [vue({ features: { optionsAPI: false } })],
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('../assets/public/dist', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2020',
    sourcemap: false,
    // Every browser the back office supports preloads modules itself.
    modulePreload: { polyfill: false },
  },
  server: {
    port: 5173,
    strictPort: true,
    proxy: { '/api': 'http://localhost:3000' },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
});
