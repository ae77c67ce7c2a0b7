// The live captions of one language from the program: follows it, comes back by itself after a drop with
// the last sentence it has, and never passes on a sentence twice or out of order.
"use strict";
(function () {
  function query(name) {
    return new URLSearchParams(location.search).get(name) || "";
  }

  // The run's languages; rejects with "code" when the access code is missing or wrong.
  function languages(code) {
    return fetch("languages?code=" + encodeURIComponent(code || ""), { cache: "no-store" }).then(function (reply) {
      if (reply.status === 403) throw new Error("code");
      if (!reply.ok) throw new Error("server");
      return reply.json();
    });
  }

  // How long a page waits before it looks again for a service that has ended.
  const endedRetryMs = 30000;

  // handlers: caption(message, live), correction(message), retract(message), state("connecting" | "live" |
  // "offline"), service(state), run(), style(message), code(), unknown(); live is false for the captions of
  // before, sent on joining or coming back. The service's state is one of "waiting", "live", "paused",
  // "hidden" and "ended".
  function follow(handlers) {
    let socket = null;
    let language = "";
    let code = "";
    let last = -1;
    let edit = -1; // the last correction or retraction had
    let run = null;
    let ended = false;
    // The language asked for is not offered (yet): the server keeps the choice, and it is asked again
    // whenever the service moves, so that neither side can leave the page waiting for nothing.
    let unserved = false;
    let retryMs = 1000;
    let timer = null;
    const call = function (name) {
      if (handlers[name]) handlers[name].apply(null, Array.prototype.slice.call(arguments, 1));
    };

    function hello() {
      socket.send(JSON.stringify({ language: language, after: last, edit: edit, run: run, code: code }));
    }

    function connect() {
      clearTimeout(timer);
      timer = null;
      if (socket) return;
      call("state", "connecting");
      socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/live");
      socket.onopen = function () {
        retryMs = 1000;
        call("state", "live");
        if (language) hello();
      };
      socket.onmessage = function (event) {
        let message;
        try {
          message = JSON.parse(event.data);
        } catch {
          return;
        }
        if (message.type === "caption") {
          if (message.language === language && message.n > last) {
            last = message.n;
            call("caption", message, !message.before);
          }
        } else if (message.type === "correction" || message.type === "retract") {
          edit = Math.max(edit, message.edit);
          // Only a sentence this page has: the others come with their last text.
          if (message.n <= last && (message.type === "retract" || message.language === language)) {
            call(message.type, message);
          }
        } else if (message.type === "state") {
          ended = message.state === "ended";
          call("service", message.state);
          if (unserved && language) hello();
        } else if (message.type === "run") {
          // The answer to a choice names the language now followed.
          if (message.language === language) unserved = false;
          const fresh = run !== null && run !== message.run;
          run = message.run;
          if (fresh) {
            last = -1;
            edit = -1;
            call("run");
            if (unserved && language) hello();
          }
        } else if (message.type === "style") {
          call("style", message);
        } else if (message.type === "code") {
          call("code");
        } else if (message.type === "unknown language") {
          unserved = true;
          call("unknown");
        }
      };
      socket.onclose = function () {
        socket = null;
        // A service that has ended is looked for now and then, without calling out that it is gone.
        if (ended) {
          timer = setTimeout(connect, endedRetryMs);
          return;
        }
        call("state", "offline");
        timer = setTimeout(connect, retryMs);
        retryMs = Math.min(retryMs * 2, 8000);
      };
    }

    // A phone that wakes up, or finds its network again, does not wait for the next try.
    document.addEventListener("visibilitychange", function () {
      if (!document.hidden) connect();
    });
    window.addEventListener("online", connect);

    return {
      // Follows a language from its first sentence (the captions shown so far are the caller's to clear).
      language: function (id, accessCode) {
        language = id;
        code = accessCode || "";
        last = -1;
        edit = -1;
        if (socket && socket.readyState === WebSocket.OPEN) hello();
        else connect();
      },
      // Hears the service's state before any language is chosen: a page opened before the service.
      connect: connect,
    };
  }

  // How a phone names a language: in its own words where the browser can, else the program's names ("es" or
  // "en"); the original is called by the page's word for it, with the language spoken.
  function languageName(language, original, names) {
    if (language.id === "Original") {
      const of = language.code ? " (" + codeName(language.code, language[names]) + ")" : "";
      return original + of;
    }
    return codeName(language.code, language[names] || language.id);
  }

  function codeName(code, otherwise) {
    try {
      if (code && window.Intl && Intl.DisplayNames) {
        const name = new Intl.DisplayNames(navigator.languages || [navigator.language], { type: "language" }).of(code);
        if (name && name !== code) return name.charAt(0).toLocaleUpperCase() + name.slice(1);
      }
    } catch {
      // an unknown code: the program's own name
    }
    return otherwise || code;
  }

  // A language as a subject token of the cluster, as the program makes it: lower case, a-z and 0-9, anything
  // else "_".
  function subjectToken(language) {
    const token = language.trim().toLowerCase().replace(/[^a-z0-9]/g, "_");
    return token || "_";
  }

  // The same captions from a NATS cluster over secure WebSocket (?nats=wss://a:443,wss://b:443&user=…&pass=…
  // [&prefix=lumora][&stream=LUMORA]), with a read-only account: the run's languages from the last run
  // announced, each language's captions from the cluster's stream. Every server named is tried. With a server
  // gone, a consumer may be placed on it and never answer, and with too few left the stream cannot serve at
  // all: each subscription is made again, with back-off, after any time-out or error, and from the start
  // after every reconnection (the cluster may have lost the server that held it); a caption already shown is
  // never shown twice.
  function natsSource() {
    const prefix = query("prefix") || "lumora";
    const stream = query("stream") || "LUMORA";
    const firstRetryMs = 500;
    // Sentences come no faster than this over any stretch, and a language may skip this many at once.
    const fastestSentenceMs = 250;
    const jumpSlack = 50;
    const longestRetryMs = 8000;
    let library = null;
    let nc = null; // the connection while there is one
    let started = false;
    let runs = null; // the watch on the runs announced
    let service = null; // the watch on the service's state
    let current = null; // the run as announced: {run, languages}
    let waiting = [];
    const runHandlers = [];
    const states = [];
    const services = [];
    const followers = []; // each one's restart, for a new connection
    // When the cluster stored a message: its own clock, not what the message says of itself.
    const storedAt = function (message) {
      return message.info && message.info.timestampNanos ? message.info.timestampNanos / 1e6 : Date.now();
    };
    const tell = function (state) {
      for (const f of states) f(state);
    };
    const sleep = function (ms) {
      return new Promise(function (resolve) { setTimeout(resolve, ms); });
    };

    function options() {
      const servers = query("nats").split(",").map(function (server) { return server.trim(); })
        .filter(function (server) { return server; });
      const wanted = {
        servers: servers, reconnect: true, maxReconnectAttempts: -1, waitOnFirstConnect: true,
        reconnectTimeWait: 1000,
      };
      // Without an account in the address the server's own for WebSocket clients (no_auth_user) applies.
      if (query("user")) {
        wanted.user = query("user");
        wanted.pass = query("pass");
      }
      return wanted;
    }

    // One ordered consumer of the stream, made again after every error until stop().
    function keep(subject, configure, each) {
      let stopped = false;
      let subscription = null;
      (async function () {
        let retryMs = firstRetryMs;
        while (!stopped && nc) {
          try {
            const consumer = library.consumerOpts();
            consumer.orderedConsumer();
            consumer.bindStream(stream);
            configure(consumer);
            subscription = await nc.jetstream().subscribe(subject, consumer);
            if (stopped) break;
            retryMs = firstRetryMs;
            tell("live");
            for await (const message of subscription) each(message);
          } catch (error) {
            if (stopped) break;
            console.warn("lumora: " + subject + ": " + error.message + "; trying again");
            tell("connecting");
          } finally {
            if (subscription && !subscription.isClosed()) subscription.unsubscribe();
            subscription = null;
          }
          if (stopped) break;
          await sleep(retryMs);
          retryMs = Math.min(retryMs * 2, longestRetryMs);
        }
      })();
      return {
        stop: function () {
          stopped = true;
          if (subscription && !subscription.isClosed()) subscription.unsubscribe();
        },
      };
    }

    function onRun(message) {
      const run = JSON.parse(library.StringCodec().decode(message.data));
      run.at = storedAt(message);
      const fresh = current !== null && current.run !== run.run;
      current = run;
      for (const resolve of waiting) resolve(run.languages);
      waiting = [];
      if (fresh) for (const f of runHandlers) f();
    }

    function onState(message) {
      const told = JSON.parse(library.StringCodec().decode(message.data));
      for (const f of services) f(told.state, false);
    }

    // Everything read again through this connection.
    function restart() {
      if (runs) runs.stop();
      if (service) service.stop();
      runs = keep(prefix + ".runs", function (consumer) { consumer.deliverLastPerSubject(); }, onRun);
      service = keep(prefix + ".state", function (consumer) { consumer.deliverLastPerSubject(); }, onState);
      for (const f of followers) f();
    }

    async function watchStatus(connection) {
      for await (const status of connection.status()) {
        if (status.type === "disconnect") tell("offline");
        if (status.type === "reconnecting") tell("connecting");
        // Live again once the stream serves again: its subscriptions say so.
        if (status.type === "reconnect") restart();
      }
    }

    // Connects, and connects again whenever the connection ends for good (refused, closed).
    async function stayConnected() {
      library = await import("./vendor/nats.js");
      let retryMs = firstRetryMs;
      for (;;) {
        tell("connecting");
        try {
          nc = await library.connect(options());
        } catch (error) {
          console.warn("lumora: no connection to the cluster: " + error.message + "; trying again");
          tell("offline");
          await sleep(retryMs);
          retryMs = Math.min(retryMs * 2, longestRetryMs);
          continue;
        }
        retryMs = firstRetryMs;
        watchStatus(nc).catch(function () { /* ends with the connection */ });
        restart();
        const why = await nc.closed();
        if (why) console.warn("lumora: the connection to the cluster ended: " + why.message);
        nc = null;
        tell("offline");
        await sleep(retryMs);
      }
    }

    function start() {
      if (started) return;
      started = true;
      stayConnected();
    }

    return {
      languages: function () {
        start();
        if (current) return Promise.resolve(current.languages);
        return new Promise(function (resolve) { waiting.push(resolve); });
      },
      follow: function (handlers) {
        let language = "";
        let last = -1;
        let lastAt = 0; // when the cluster stored the last caption shown
        let watch = null;
        if (handlers.state) states.push(handlers.state);
        if (handlers.service) services.push(handlers.service);
        runHandlers.push(function () {
          last = -1;
          if (handlers.run) handlers.run();
        });
        function caption(message) {
          const shown = JSON.parse(library.StringCodec().decode(message.data));
          // A correction or a retraction is stored after its caption: a sentence already shown changes.
          if (shown.type === "retract" || shown.revision > 0) {
            const kind = shown.type === "retract" ? "retract" : "correction";
            if (shown.n <= last && handlers[kind]) handlers[kind](shown);
            return;
          }
          if (shown.n <= last) return;
          // Whoever may publish could send any number: one far past what the run can have said by then
          // would hide every real caption after it, so it is not believed.
          const at = storedAt(message);
          const since = last < 0 ? current.at : lastAt;
          if (shown.run !== current.run || shown.n > Math.max(last, 0) + jumpSlack + (at - since) / fastestSentenceMs) {
            console.warn("lumora: caption " + shown.n + " of run " + shown.run + " not believed");
            return;
          }
          last = shown.n;
          lastAt = at;
          // What the stream had before is not read aloud.
          if (handlers.caption) handlers.caption(shown, Date.now() - shown.time < 15000);
        }
        function resume() {
          if (watch) watch.stop();
          watch = null;
          if (!language || !current || !nc) return;
          const subject = prefix + ".captions." + current.run + "." + subjectToken(language);
          watch = keep(subject, function (consumer) { consumer.deliverAll(); }, caption);
        }
        followers.push(resume);
        return {
          language: function (id) {
            language = id;
            last = -1;
            start();
            resume();
          },
          connect: start,
        };
      },
      stream: stream,
    };
  }

  const rightToLeft = ["ar", "he", "fa", "ur", "ps", "sd", "ug", "yi", "dv", "ckb"];

  // Where the captions come from: this program's own server, or a NATS cluster when the address names one.
  const remote = query("nats") ? natsSource() : null;

  window.lumora = {
    query: query,
    languages: remote ? remote.languages : languages,
    follow: remote ? remote.follow : follow,
    remote: remote !== null,
    languageName: languageName,
    isRightToLeft: function (code) {
      return rightToLeft.indexOf((code || "").split("-")[0].toLowerCase()) >= 0;
    },
    // The language asked for by id or code ("English", "en"), else none.
    find: function (list, wanted) {
      wanted = (wanted || "").toLowerCase();
      for (const language of list) {
        if (wanted && (language.id.toLowerCase() === wanted || (language.code || "").toLowerCase() === wanted)) {
          return language;
        }
      }
      return null;
    },
  };
})();
