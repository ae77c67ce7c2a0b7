// The pages the program serves are plain browser scripts, no build step: one style, modern JavaScript.
"use strict";
const js = require("@eslint/js");
const globals = require("globals");

module.exports = [
  { ignores: ["listeners/page/vendor/**", "build*/**"] },
  js.configs.recommended,
  {
    files: ["listeners/page/**/*.js"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "script",
      // live.js makes the one name the page and the overlay share.
      globals: { ...globals.browser, lumora: "writable" },
    },
    rules: {
      "no-var": "error",
      "prefer-const": "error",
      eqeqeq: ["error", "smart"],
      "no-implicit-globals": "error",
      "no-unused-vars": ["error", { args: "none" }],
      curly: ["error", "multi-line"],
      "no-eval": "error",
      "no-implied-eval": "error",
      "no-new-func": "error",
    },
  },
  {
    files: ["eslint.config.js"],
    languageOptions: { sourceType: "commonjs", globals: { ...globals.node } },
  },
];
