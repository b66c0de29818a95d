import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import Components from 'unplugin-vue-components/vite';
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers';
import { serviceWorkerPlugin } from './core/boot/serviceWorkerPlugin';

const root = fileURLToPath(new URL('.', import.meta.url));

// Build-time settings of the client; run.sh points them at the stand-in server.
const settings = {
  API_BASE_URL: process.env.API_BASE_URL ?? '',
  HEALTH_URL: process.env.HEALTH_URL ?? '',
  WORKSPACE_TABS: process.env.WORKSPACE_TABS ?? '1',
  VENDOR_SITE_URL: process.env.VENDOR_SITE_URL ?? 'https://tulvar.example',
};

export default defineConfig({
  root,
  base: '/',
  plugins: [vue(), Components({ resolvers: [ElementPlusResolver()], dts: false }), serviceWorkerPlugin()],
  resolve: { alias: { '@': root } },
  define: Object.fromEntries(
    Object.entries(settings).map(([k, v]) => [`import.meta.env.${k}`, JSON.stringify(v)]),
  ),
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    chunkSizeWarningLimit: 1500,
  },
});
