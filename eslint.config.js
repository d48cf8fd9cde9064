// Lint rules of the page, the tests, the benchmarks and the tools: typescript-eslint's recommended set.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['**/node_modules/', '**/dist/', 'build*/', 'tools/sample-cdn/out/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    // Injected into the page by the shell: runs in the web view.
    files: ['src/lib/shell/dialog_page_script.js'],
    languageOptions: { globals: { window: 'readonly', fetch: 'readonly' } },
  },
  {
    // Test and benchmark glue reads page globals and WebDriver answers that carry no types;
    // the page itself keeps the rule.
    files: ['tests/**', 'bench/**'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
);
