// The listener's page: choose a language, follow its captions newest at the bottom, and come back after a
// drop with exactly what was missed.
"use strict";
(function () {
  const english = !(navigator.language || "es").toLowerCase().startsWith("es");
  const words = english
    ? { language: "Language", smaller: "Smaller text", larger: "Larger text", light: "Light theme",
        dark: "Dark theme", speak: "Read aloud", live: "Live", connecting: "Connecting…",
        offline: "No connection, trying again…", waiting: "Waiting for the first caption…",
        newer: "New captions ↓", code: "Access code", enter: "Enter", wrong: "That code is not right.",
        none: "No captions are being shown yet.", title: "Live captions",
        waitingService: "The service will begin soon", soon: "Soon", paused: "Paused",
        pausedLong: "Paused for a moment: the captions come back by themselves.", hidden: "Hidden",
        hiddenLong: "The captions are hidden for now.", ended: "Ended",
        endedLong: "The service has ended. Thank you!", download: "Download the text of the service" }
    : { language: "Idioma", smaller: "Texto más pequeño", larger: "Texto más grande", light: "Tema claro",
        dark: "Tema oscuro", speak: "Leer en voz alta", live: "En vivo", connecting: "Conectando…",
        offline: "Sin conexión, reintentando…", waiting: "Esperando el primer subtítulo…",
        newer: "Subtítulos nuevos ↓", code: "Código de acceso", enter: "Entrar", wrong: "Ese código no es correcto.",
        none: "Todavía no se muestran subtítulos.", title: "Subtítulos en vivo",
        waitingService: "El servicio empezará pronto", soon: "Pronto", paused: "Pausa",
        pausedLong: "Pausa por un momento: los subtítulos vuelven solos.", hidden: "Ocultos",
        hiddenLong: "Los subtítulos están ocultos por ahora.", ended: "Terminado",
        endedLong: "El servicio terminó. ¡Gracias!", download: "Descargar el texto del servicio" };
  // What the page says of the service in each state: a word beside the dot, a sentence above the captions.
  const serviceWords = {
    waiting: { short: words.soon, long: words.waitingService },
    live: { short: words.live, long: "" },
    paused: { short: words.paused, long: words.pausedLong },
    hidden: { short: words.hidden, long: words.hiddenLong },
    ended: { short: words.ended, long: words.endedLong },
  };
  // A list of languages comes again this often while the service has not begun.
  const languagesRetryMs = 5000;
  const $ = function (id) { return document.getElementById(id); };
  const captions = $("captions");
  const choice = $("language");
  const newer = $("newer");
  const store = {
    get: function (key) { try { return localStorage.getItem("lumora-" + key); } catch { return null; } },
    set: function (key, value) { try { localStorage.setItem("lumora-" + key, value); } catch { /* private */ } },
  };
  let offered = [];
  let accessCode = lumora.query("code") || store.get("code") || "";
  let size = Number(store.get("size")) || 26;
  let theme = store.get("theme") || "dark";
  let speaking = store.get("speak") === "on" && "speechSynthesis" in window;
  let current = null;
  let connection = "connecting";
  let service = "waiting";
  let transcript = false;

  document.documentElement.lang = english ? "en" : "es";
  document.title = words.title;
  $("chooseLabel").textContent = words.language;
  $("smaller").setAttribute("aria-label", words.smaller);
  $("larger").setAttribute("aria-label", words.larger);
  $("codeLabel").textContent = words.code;
  $("codeGo").textContent = words.enter;
  $("waiting").textContent = words.waiting;
  newer.textContent = words.newer;
  if (!("speechSynthesis" in window)) $("speak").hidden = true;

  function applyLook() {
    document.documentElement.style.setProperty("--size", size + "px");
    document.body.className = theme;
    $("theme").textContent = theme === "dark" ? words.light : words.dark;
    $("speak").textContent = words.speak;
    $("speak").setAttribute("aria-pressed", String(speaking));
  }

  // Following the newest unless the listener scrolled up to read back.
  function atBottom() {
    return window.innerHeight + window.scrollY >= document.body.scrollHeight - 40;
  }

  function show(caption, live) {
    const follow = atBottom();
    const waiting = $("waiting");
    if (waiting) waiting.remove();
    const previous = captions.querySelector("p.newest");
    if (previous) previous.classList.remove("newest");
    const line = document.createElement("p");
    line.className = "newest";
    line.textContent = caption.text; // as text, never as markup
    line.dir = "auto";
    line.dataset.n = String(caption.n);
    line.dataset.revision = String(caption.revision || 0);
    captions.appendChild(line);
    // A cluster that tells no state yet: captions coming mean the service is on.
    if (live && service === "waiting") {
      service = "live";
      showState();
    }
    if (follow) window.scrollTo(0, document.body.scrollHeight);
    else newer.hidden = false;
    if (live && speaking) {
      const utterance = new SpeechSynthesisUtterance(caption.text);
      if (current && current.code) utterance.lang = current.code;
      speechSynthesis.speak(utterance);
    }
  }

  function lineOf(n) {
    return captions.querySelector('p[data-n="' + Number(n) + '"]');
  }

  // The operator corrected a caption: its text changes in place, the newer revision winning.
  function correct(message) {
    const line = lineOf(message.n);
    if (!line || Number(line.dataset.revision) >= message.revision) return;
    line.textContent = message.text;
    line.dataset.revision = String(message.revision);
  }

  function retract(message) {
    const line = lineOf(message.n);
    if (!line) return;
    const wasNewest = line.classList.contains("newest");
    line.remove();
    const last = captions.querySelector("p[data-n]:last-of-type");
    if (wasNewest && last) last.classList.add("newest");
  }

  // The connection first (a page that cannot reach the program says so), then where the service stands.
  function showState() {
    const status = $("connection");
    const told = serviceWords[service] || serviceWords.live;
    const connected = connection === "live";
    status.className = connection;
    status.dataset.service = connected ? service : "";
    const placeholder = $("waiting");
    if (placeholder) placeholder.hidden = connected && (service === "waiting" || service === "ended");
    $("connectionText").textContent = connected ? told.short : words[connection];
    $("notice").textContent = connected ? told.long : "";
    $("notice").hidden = !connected || !told.long;
    captions.hidden = service === "hidden";
    const download = $("download");
    download.hidden = service !== "ended" || !current || (!transcript && !lumora.remote);
    download.textContent = words.download;
    if (current && lumora.transcriptUrl) download.href = lumora.transcriptUrl(current.id, accessCode);
  }

  // The text of the service in the language followed: the program's own from its record, or on the cluster
  // the captions this page has, as they stand after corrections.
  function downloadText(event) {
    if (!current || lumora.transcriptUrl) return;
    event.preventDefault();
    const lines = [];
    for (const line of captions.querySelectorAll("p[data-n]")) lines.push(line.textContent);
    const file = new Blob([lines.join("\n") + "\n"], { type: "text/plain;charset=utf-8" });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(file);
    link.download = "lumora-" + (current.code || "text") + ".txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
  }

  function clearCaptions() {
    captions.textContent = "";
    const waiting = document.createElement("p");
    waiting.id = "waiting";
    waiting.className = "waiting";
    waiting.textContent = words.waiting;
    captions.appendChild(waiting);
    newer.hidden = true;
  }

  const live = lumora.follow({
    caption: show,
    correction: correct,
    retract: retract,
    run: function () {
      clearCaptions();
      loadLanguages();
    },
    state: function (state) {
      connection = state;
      showState();
    },
    service: function (state, text) {
      const began = service !== "live" && state === "live";
      service = state;
      transcript = text;
      showState();
      // A page opened before the service finds its languages as soon as it begins.
      if (began && !offered.length) loadLanguages();
    },
    code: function () { askCode(true); },
    unknown: loadLanguages,
  });

  function choose(language) {
    current = language;
    store.set("language", language.id);
    captions.lang = language.code || "";
    captions.dir = lumora.isRightToLeft(language.code) ? "rtl" : "auto";
    clearCaptions();
    live.language(language.id, accessCode);
  }

  function askCode(wrong) {
    $("codeForm").hidden = false;
    $("codeWrong").textContent = wrong && accessCode ? words.wrong : "";
    $("code").focus();
  }

  let languagesTimer = null;
  function loadLanguages() {
    lumora.languages(accessCode).then(function (list) {
      $("codeForm").hidden = true;
      store.set("code", accessCode);
      offered = list;
      choice.textContent = "";
      for (const language of list) {
        const option = document.createElement("option");
        option.value = language.id;
        option.textContent = lumora.languageName(language, english);
        choice.appendChild(option);
      }
      if (!list.length) {
        const waiting = $("waiting");
        if (waiting) waiting.textContent = words.none;
        // Before the first service of the day: asked again until it begins, besides the service's word.
        clearTimeout(languagesTimer);
        languagesTimer = setTimeout(loadLanguages, languagesRetryMs);
        return;
      }
      const wanted = lumora.find(list, lumora.query("lang")) || lumora.find(list, store.get("language")) ||
        lumora.find(list, (navigator.language || "").split("-")[0]) || list[0];
      choice.value = wanted.id;
      if (!current || current.id !== wanted.id || current.code !== wanted.code) choose(wanted);
    }, function (error) {
      if (error.message === "code") askCode(true);
      else setTimeout(loadLanguages, 3000);
    });
  }

  choice.onchange = function () {
    const language = lumora.find(offered, choice.value);
    if (language) choose(language);
  };
  $("smaller").onclick = function () { size = Math.max(16, size - 4); store.set("size", size); applyLook(); };
  $("larger").onclick = function () { size = Math.min(64, size + 4); store.set("size", size); applyLook(); };
  $("theme").onclick = function () {
    theme = theme === "dark" ? "light" : "dark";
    store.set("theme", theme);
    applyLook();
  };
  $("speak").onclick = function () {
    speaking = !speaking;
    store.set("speak", speaking ? "on" : "off");
    if (!speaking) speechSynthesis.cancel();
    applyLook();
  };
  $("codeForm").onsubmit = function (event) {
    event.preventDefault();
    accessCode = $("code").value.trim();
    loadLanguages();
  };
  $("download").onclick = downloadText;
  newer.onclick = function () {
    window.scrollTo(0, document.body.scrollHeight);
    newer.hidden = true;
  };
  window.addEventListener("scroll", function () { if (atBottom()) newer.hidden = true; });

  applyLook();
  showState();
  live.connect();
  loadLanguages();
})();
