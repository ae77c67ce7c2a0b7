// The livestream overlay: the last caption or two of one language at the bottom of a transparent page, in the
// hall's font, colours and shadow; for a streaming program's browser source (/overlay?lang=en). Nothing shows
// while the service is paused, hidden, not begun or over.
"use strict";
(function () {
  const lines = document.getElementById("lines");
  const kept = Math.max(1, Math.min(4, Number(lumora.query("lines")) || 2));
  let look = null;

  function paint() {
    const rows = lines.children;
    for (let i = 0; i < rows.length; ++i) {
      const text = rows[i].firstChild;
      const newest = i === rows.length - 1;
      if (!look) continue;
      text.style.color = newest ? look.text : look.older;
      text.style.background = look.box;
      text.style.textShadow = look.shadow ? "0.06em 0.06em 0.12em rgba(0, 0, 0, 0.95)" : "none";
    }
  }

  function style(message) {
    look = message;
    lines.style.fontFamily = '"' + message.font.replace(/["\\]/g, "") + '", Arial, sans-serif';
    lines.style.fontWeight = message.bold ? "700" : "400";
    // Sized as in the hall: its pixels on a screen 1080 high, as a share of the overlay's height.
    lines.style.fontSize = (message.size / 10.8) + "vh";
    lines.style.textAlign = message.align === "left" ? "left" : "center";
    paint();
  }

  function show(caption) {
    const row = document.createElement("div");
    const text = document.createElement("p");
    text.textContent = caption.text; // as text, never as markup
    text.dir = "auto";
    row.dataset.n = String(caption.n);
    row.dataset.revision = String(caption.revision || 0);
    row.appendChild(text);
    lines.appendChild(row);
    while (lines.children.length > kept) lines.removeChild(lines.firstChild);
    paint();
  }

  function rowOf(n) {
    return lines.querySelector('div[data-n="' + Number(n) + '"]');
  }

  function correct(message) {
    const row = rowOf(message.n);
    if (!row || Number(row.dataset.revision) >= message.revision) return;
    row.firstChild.textContent = message.text;
    row.dataset.revision = String(message.revision);
  }

  function retract(message) {
    const row = rowOf(message.n);
    if (row) row.remove();
    paint();
  }

  const live = lumora.follow({
    caption: show,
    correction: correct,
    retract: retract,
    service: function (state) {
      lines.hidden = state !== "live";
    },
    style: style,
    run: function () { lines.textContent = ""; start(); },
    unknown: function () { setTimeout(start, 3000); },
  });

  function start() {
    const code = lumora.query("code");
    lumora.languages(code).then(function (list) {
      const language = lumora.find(list, lumora.query("lang")) || list[0];
      if (!language) return setTimeout(start, 3000);
      lines.lang = language.code || "";
      live.language(language.id, code);
    }, function () { setTimeout(start, 3000); });
  }
  start();
})();
