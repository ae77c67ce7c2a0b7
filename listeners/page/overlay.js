// The livestream overlay: the last caption or two of one language at the bottom of a transparent page, in the
// hall's font, colours and shadow; for a streaming program's browser source (/overlay?lang=en, box=1 for a dark
// box behind the lines). Nothing shows while the service is paused, hidden, not begun or over; a lang the
// service does not have is said plainly, with the ones it has.
"use strict";
(function () {
  const lines = document.getElementById("lines");
  const setup = document.getElementById("setup");
  const kept = Math.max(1, Math.min(4, Number(lumora.query("lines")) || 2));
  const boxed = lumora.query("box") === "1";
  // The list of languages asked for again this much later, before the service or after an error.
  const retryMs = 3000;
  // WCAG AA for text: every line reads at least this well against its dark outline.
  const leastContrast = 4.5;
  // Lighter by this share of the way to white at each try, until a dim colour reads well enough.
  const lighterStep = 0.05;
  const outlineColour = [0, 0, 0];
  // A thin dark edge all round every line keeps it readable on any picture; the hall's soft shadow comes on top.
  const outline = [[0.04, 0], [-0.04, 0], [0, 0.04], [0, -0.04], [0.03, 0.03], [-0.03, 0.03], [0.03, -0.03],
    [-0.03, -0.03]].map(function (at) { return at[0] + "em " + at[1] + "em 0 #000"; }).join(", ");
  const softShadow = "0.06em 0.06em 0.12em rgba(0, 0, 0, 0.95)";
  // For whoever sets up the stream, in the program's two languages.
  const setupWords = [
    { lang: "en", say: function (asked, offered) {
      return "lang=" + asked + " is not a language of this service; try: " + offered;
    } },
    { lang: "es", say: function (asked, offered) {
      return "lang=" + asked + " no es un idioma de este servicio; pruebe: " + offered;
    } },
  ];
  let look = null;
  lines.classList.toggle("boxed", boxed);

  // A colour as the program sends it, rgba(r, g, b, a), as numbers; null for anything else.
  function parse(colour) {
    const match = /^rgba?\(([^)]*)\)$/.exec(String(colour || "").trim());
    if (!match) return null;
    const parts = match[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    if (parts.length < 3 || parts.some(isNaN)) return null;
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  }

  function luminance(rgb) {
    const linear = rgb.map(function (value) {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
  }

  function contrast(a, b) {
    const la = luminance(a);
    const lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  }

  // The hall's colour as it looks over the outline, made opaque, and lightened only as far as it must be to
  // read at WCAG AA against it.
  function readable(colour) {
    const parts = parse(colour);
    if (!parts) return colour;
    const alpha = Math.max(0, Math.min(1, parts[3]));
    const over = [0, 1, 2].map(function (i) { return parts[i] * alpha + outlineColour[i] * (1 - alpha); });
    let rgb = over;
    for (let share = lighterStep; contrast(rgb, outlineColour) < leastContrast && share <= 1; share += lighterStep) {
      rgb = over.map(function (value) { return value + (255 - value) * share; });
    }
    return "rgb(" + rgb.map(Math.round).join(", ") + ")";
  }

  function paint() {
    const rows = lines.children;
    for (let i = 0; i < rows.length; ++i) {
      const text = rows[i].firstChild;
      const newest = i === rows.length - 1;
      text.style.textShadow = !look || look.shadow ? outline + ", " + softShadow : outline;
      if (!look) continue;
      text.style.color = readable(newest ? look.text : look.older);
      // With box=1 the stylesheet's box stands behind the lines instead of the hall's.
      text.style.background = boxed ? "" : look.box;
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
    if (!setup.hidden) return;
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

  // The rows the operator took back, by sentence: a correction of one is the operator's undo.
  const takenBack = new Map();

  // A row taken back comes back in its place, if it is still among the last lines.
  function putBack(row) {
    const n = Number(row.dataset.n);
    const next = Array.from(lines.children).find(function (other) { return Number(other.dataset.n) > n; });
    lines.insertBefore(row, next || null);
    while (lines.children.length > kept) lines.removeChild(lines.firstChild);
    return row.isConnected ? row : null;
  }

  function correct(message) {
    let row = rowOf(message.n);
    if (!row && takenBack.has(Number(message.n))) {
      row = putBack(takenBack.get(Number(message.n)));
      takenBack.delete(Number(message.n));
    }
    if (!row || Number(row.dataset.revision) >= message.revision) return;
    row.firstChild.textContent = message.text;
    row.dataset.revision = String(message.revision);
    paint();
  }

  function retract(message) {
    const row = rowOf(message.n);
    if (row) {
      row.remove();
      takenBack.set(Number(message.n), row);
    }
    paint();
  }

  // The lang asked for is not one of the run's: said on the page instead of showing another language.
  function notOffered(asked, list) {
    const offered = list.map(function (language) {
      if (language.id !== "Original") return language.code || language.id;
      return language.code ? language.code + " (Original)" : language.id;
    }).join(", ");
    setup.textContent = "";
    for (const words of setupWords) {
      const line = document.createElement("p");
      line.lang = words.lang;
      line.textContent = words.say(asked, offered); // as text, never as markup
      setup.appendChild(line);
    }
    setup.hidden = false;
    lines.textContent = "";
    document.documentElement.lang = setupWords[0].lang;
  }

  const live = lumora.follow({
    caption: show,
    correction: correct,
    retract: retract,
    service: function (state) {
      lines.hidden = state !== "live";
    },
    style: style,
    run: function () {
      lines.textContent = "";
      takenBack.clear();
      start();
    },
    unknown: function () { setTimeout(start, retryMs); },
  });

  function start() {
    const code = lumora.query("code");
    const asked = lumora.query("lang");
    lumora.languages(code).then(function (list) {
      if (!list.length) return setTimeout(start, retryMs);
      const language = asked ? lumora.find(list, asked) : list[0];
      if (!language) return notOffered(asked, list);
      setup.hidden = true;
      document.documentElement.lang = language.code || "";
      live.language(language.id, code);
    }, function () { setTimeout(start, retryMs); });
  }
  start();
})();
