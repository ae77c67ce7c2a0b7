// The listener's page: choose a language, follow its captions, and after a drop get exactly what was missed.
"use strict";
(function () {
  const captions = document.getElementById("captions");
  const choice = document.getElementById("language");
  const state = document.getElementById("state");
  const english = !(navigator.language || "es").toLowerCase().startsWith("es");
  document.getElementById("chooseLabel").textContent = english ? "Language" : "Idioma";
  let socket = null;
  let last = -1;

  function say(text) { state.textContent = text; }

  function show(caption) {
    if (caption.n <= last) return; // already shown
    last = caption.n;
    const line = document.createElement("p");
    line.textContent = caption.text; // text, never markup
    line.dir = "auto";
    captions.appendChild(line);
    line.scrollIntoView({ block: "end" });
  }

  function connect() {
    socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/live");
    socket.onopen = function () {
      say(english ? "Connected" : "Conectado");
      socket.send(JSON.stringify({ language: choice.value, after: last }));
    };
    socket.onmessage = function (event) {
      const message = JSON.parse(event.data);
      if (message.type === "caption" && message.language === choice.value) show(message);
    };
    socket.onclose = function () {
      say(english ? "Reconnecting…" : "Reconectando…");
      setTimeout(connect, 2000);
    };
  }

  choice.onchange = function () {
    localStorage.setItem("lumora-language", choice.value);
    captions.textContent = "";
    last = -1;
    if (socket && socket.readyState === WebSocket.OPEN)
      socket.send(JSON.stringify({ language: choice.value, after: last }));
  };

  fetch("/languages").then(function (reply) { return reply.json(); }).then(function (languages) {
    for (const language of languages) {
      const option = document.createElement("option");
      option.value = language;
      option.textContent = language;
      choice.appendChild(option);
    }
    const kept = localStorage.getItem("lumora-language");
    if (kept && languages.includes(kept)) choice.value = kept;
    connect();
  });
})();
