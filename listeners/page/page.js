// The listener's page: choose a language, follow its captions newest at the bottom, and come back after a
// drop with exactly what was missed.
"use strict";
(function () {
  // The page's own words in each language it speaks; a phone in any other language gets English.
  const texts = {
    es: { language: "Idioma", smaller: "Texto más pequeño", larger: "Texto más grande", light: "Tema claro",
      dark: "Tema oscuro", speak: "Leer en voz alta", tools: "Opciones de lectura", live: "En vivo",
      connecting: "Conectando…", offline: "Sin conexión, reintentando…", waiting: "Esperando el primer subtítulo…",
      newer: "Subtítulos nuevos ↓", code: "Código de acceso", enter: "Entrar", wrong: "Ese código no es correcto.",
      none: "Todavía no se muestran subtítulos.", title: "Subtítulos en vivo",
      waitingService: "El servicio empezará pronto", soon: "Pronto", paused: "Pausa",
      pausedLong: "Pausa por un momento: los subtítulos vuelven solos.", hidden: "Ocultos",
      hiddenLong: "Los subtítulos nuevos están ocultos por ahora; lo ya mostrado sigue aquí.", later: "Los idiomas aparecen al empezar el servicio", ended: "Terminado",
      endedLong: "El servicio terminó. ¡Gracias!", download: "Descargar el texto del servicio",
      original: "Original, sin traducir" },
    en: { language: "Language", smaller: "Smaller text", larger: "Larger text", light: "Light theme",
      dark: "Dark theme", speak: "Read aloud", tools: "Reading options", live: "Live", connecting: "Connecting…",
      offline: "No connection, trying again…", waiting: "Waiting for the first caption…",
      newer: "New captions ↓", code: "Access code", enter: "Enter", wrong: "That code is not right.",
      none: "No captions are being shown yet.", title: "Live captions",
      waitingService: "The service will begin soon", soon: "Soon", paused: "Paused",
      pausedLong: "Paused for a moment: the captions come back by themselves.", hidden: "Hidden",
      hiddenLong: "New captions are hidden for now; what was shown stays here.", later: "Languages appear when the service begins", ended: "Ended",
      endedLong: "The service has ended. Thank you!", download: "Download the text of the service",
      original: "Original, untranslated" },
    pt: { language: "Idioma", smaller: "Texto menor", larger: "Texto maior", light: "Tema claro",
      dark: "Tema escuro", speak: "Ler em voz alta", tools: "Opções de leitura", live: "Ao vivo",
      connecting: "Conectando…", offline: "Sem conexão, tentando de novo…", waiting: "Aguardando a primeira legenda…",
      newer: "Novas legendas ↓", code: "Código de acesso", enter: "Entrar", wrong: "Esse código não está correto.",
      none: "Ainda não há legendas.", title: "Legendas ao vivo",
      waitingService: "O culto vai começar em breve", soon: "Em breve", paused: "Pausa",
      pausedLong: "Pausa por um momento: as legendas voltam sozinhas.", hidden: "Ocultas",
      hiddenLong: "As novas legendas estão ocultas por enquanto; o que já apareceu continua aqui.", later: "Os idiomas aparecem quando o culto começar", ended: "Encerrado",
      endedLong: "O culto terminou. Obrigado!", download: "Baixar o texto do culto",
      original: "Original, sem tradução" },
    fr: { language: "Langue", smaller: "Texte plus petit", larger: "Texte plus grand", light: "Thème clair",
      dark: "Thème sombre", speak: "Lire à voix haute", tools: "Options de lecture", live: "En direct",
      connecting: "Connexion…", offline: "Pas de connexion, nouvel essai…",
      waiting: "En attente du premier sous-titre…", newer: "Nouveaux sous-titres ↓", code: "Code d’accès",
      enter: "Entrer", wrong: "Ce code n’est pas correct.", none: "Aucun sous-titre pour l’instant.",
      title: "Sous-titres en direct", waitingService: "Le culte va bientôt commencer", soon: "Bientôt",
      paused: "En pause", pausedLong: "Une petite pause : les sous-titres reviendront d’eux-mêmes.",
      hidden: "Masqués", hiddenLong: "Les nouveaux sous-titres sont masqués pour le moment ; ceux déjà affichés restent ici.", later: "Les langues apparaissent au début du culte", ended: "Terminé",
      endedLong: "Le culte est terminé. Merci !", download: "Télécharger le texte du culte",
      original: "Original, non traduit" },
    de: { language: "Sprache", smaller: "Kleinere Schrift", larger: "Größere Schrift", light: "Helles Design",
      dark: "Dunkles Design", speak: "Vorlesen", tools: "Leseoptionen", live: "Live", connecting: "Verbinde…",
      offline: "Keine Verbindung, neuer Versuch…", waiting: "Warten auf den ersten Untertitel…",
      newer: "Neue Untertitel ↓", code: "Zugangscode", enter: "Weiter", wrong: "Dieser Code stimmt nicht.",
      none: "Noch keine Untertitel.", title: "Live-Untertitel",
      waitingService: "Der Gottesdienst beginnt bald", soon: "Bald", paused: "Pause",
      pausedLong: "Kurze Pause: Die Untertitel kommen von selbst wieder.", hidden: "Ausgeblendet",
      hiddenLong: "Neue Untertitel sind gerade ausgeblendet; die bisherigen bleiben hier.", later: "Die Sprachen erscheinen, wenn der Gottesdienst beginnt", ended: "Beendet",
      endedLong: "Der Gottesdienst ist zu Ende. Danke!", download: "Text des Gottesdienstes herunterladen",
      original: "Original, unübersetzt" },
    it: { language: "Lingua", smaller: "Testo più piccolo", larger: "Testo più grande", light: "Tema chiaro",
      dark: "Tema scuro", speak: "Leggi ad alta voce", tools: "Opzioni di lettura", live: "In diretta",
      connecting: "Connessione…", offline: "Nessuna connessione, nuovo tentativo…",
      waiting: "In attesa del primo sottotitolo…", newer: "Nuovi sottotitoli ↓", code: "Codice di accesso",
      enter: "Entra", wrong: "Questo codice non è corretto.", none: "Ancora nessun sottotitolo.",
      title: "Sottotitoli in diretta", waitingService: "La funzione inizierà a breve", soon: "A breve",
      paused: "In pausa", pausedLong: "Una breve pausa: i sottotitoli tornano da soli.", hidden: "Nascosti",
      hiddenLong: "I nuovi sottotitoli sono nascosti per ora; quelli già mostrati restano qui.", later: "Le lingue compaiono all’inizio della funzione", ended: "Terminato",
      endedLong: "La funzione è terminata. Grazie!", download: "Scarica il testo della funzione",
      original: "Originale, non tradotto" },
    ko: { language: "언어", smaller: "글자 작게", larger: "글자 크게", light: "밝은 테마", dark: "어두운 테마",
      speak: "소리 내어 읽기", tools: "읽기 설정", live: "실시간", connecting: "연결 중…",
      offline: "연결 끊김, 다시 시도하는 중…", waiting: "첫 자막을 기다리는 중…", newer: "새 자막 ↓",
      code: "입장 코드", enter: "입장", wrong: "코드가 올바르지 않습니다.", none: "아직 표시된 자막이 없습니다.",
      title: "실시간 자막", waitingService: "예배가 곧 시작됩니다", soon: "곧 시작", paused: "일시 중지",
      pausedLong: "잠시 멈췄습니다. 자막은 자동으로 다시 나옵니다.", hidden: "숨김",
      hiddenLong: "새 자막은 지금 숨겨져 있습니다. 이미 나온 자막은 그대로 있습니다.", later: "언어는 예배가 시작되면 나타납니다", ended: "종료", endedLong: "예배가 끝났습니다. 감사합니다!",
      download: "예배 자막 전문 내려받기", original: "원어, 번역 없음" },
    zh: { tag: "zh-Hans", language: "语言", smaller: "缩小文字", larger: "放大文字", light: "浅色主题",
      dark: "深色主题", speak: "朗读", tools: "阅读设置", live: "直播中", connecting: "正在连接…",
      offline: "连接已断开，正在重试…", waiting: "正在等待第一条字幕…", newer: "新字幕 ↓", code: "访问码",
      enter: "进入", wrong: "访问码不正确。", none: "暂时还没有字幕。", title: "实时字幕",
      waitingService: "礼拜即将开始", soon: "即将开始", paused: "已暂停",
      pausedLong: "暂停片刻，字幕稍后会自动恢复。", hidden: "已隐藏", hiddenLong: "新字幕暂时隐藏，已显示的字幕仍保留在这里。", later: "礼拜开始后即可选择语言",
      ended: "已结束", endedLong: "礼拜已结束，谢谢！", download: "下载礼拜文字稿", original: "原文，未翻译" },
    ja: { language: "言語", smaller: "文字を小さく", larger: "文字を大きく", light: "ライトテーマ",
      dark: "ダークテーマ", speak: "読み上げ", tools: "表示の設定", live: "ライブ", connecting: "接続中…",
      offline: "接続が切れました。再接続中…", waiting: "最初の字幕を待っています…", newer: "新しい字幕 ↓",
      code: "アクセスコード", enter: "入る", wrong: "コードが正しくありません。", none: "まだ字幕はありません。",
      title: "ライブ字幕", waitingService: "礼拝はまもなく始まります", soon: "まもなく", paused: "一時停止中",
      pausedLong: "少しの間、一時停止しています。字幕は自動的に戻ります。", hidden: "非表示",
      hiddenLong: "新しい字幕は現在非表示です。表示済みの字幕はそのまま残ります。", later: "言語は礼拝が始まると表示されます", ended: "終了", endedLong: "礼拝は終わりました。ありがとうございました！",
      download: "礼拝のテキストをダウンロード", original: "原語・翻訳なし" },
    ru: { language: "Язык", smaller: "Текст мельче", larger: "Текст крупнее", light: "Светлая тема",
      dark: "Тёмная тема", speak: "Читать вслух", tools: "Настройки чтения", live: "В эфире",
      connecting: "Подключение…", offline: "Нет связи, пробуем снова…", waiting: "Ждём первый субтитр…",
      newer: "Новые субтитры ↓", code: "Код доступа", enter: "Войти", wrong: "Неверный код.",
      none: "Субтитров пока нет.", title: "Субтитры в прямом эфире",
      waitingService: "Богослужение скоро начнётся", soon: "Скоро", paused: "Пауза",
      pausedLong: "Небольшая пауза: субтитры вернутся сами.", hidden: "Скрыты",
      hiddenLong: "Новые субтитры пока скрыты; уже показанные остаются здесь.", later: "Языки появятся, когда начнётся богослужение", ended: "Завершено", endedLong: "Богослужение окончено. Спасибо!",
      download: "Скачать текст богослужения", original: "Оригинал, без перевода" },
    uk: { language: "Мова", smaller: "Дрібніший текст", larger: "Більший текст", light: "Світла тема",
      dark: "Темна тема", speak: "Читати вголос", tools: "Налаштування читання", live: "Наживо",
      connecting: "Підключення…", offline: "Немає зв’язку, пробуємо ще раз…", waiting: "Чекаємо на перший субтитр…",
      newer: "Нові субтитри ↓", code: "Код доступу", enter: "Увійти", wrong: "Неправильний код.",
      none: "Субтитрів поки немає.", title: "Субтитри наживо",
      waitingService: "Богослужіння незабаром почнеться", soon: "Незабаром", paused: "Пауза",
      pausedLong: "Невелика пауза: субтитри повернуться самі.", hidden: "Приховано",
      hiddenLong: "Нові субтитри поки приховано; уже показані залишаються тут.", later: "Мови з’являться, коли почнеться богослужіння", ended: "Завершено", endedLong: "Богослужіння завершилося. Дякуємо!",
      download: "Завантажити текст богослужіння", original: "Оригінал, без перекладу" },
    ar: { language: "اللغة", smaller: "تصغير النص", larger: "تكبير النص", light: "المظهر الفاتح",
      dark: "المظهر الداكن", speak: "القراءة بصوت عالٍ", tools: "خيارات القراءة", live: "مباشر",
      connecting: "جارٍ الاتصال…", offline: "لا يوجد اتصال، جارٍ إعادة المحاولة…",
      waiting: "في انتظار أول سطر من الترجمة…", newer: "ترجمة جديدة ↓", code: "رمز الدخول", enter: "دخول",
      wrong: "هذا الرمز غير صحيح.", none: "لا تُعرض أي ترجمة بعد.", title: "ترجمة مباشرة",
      waitingService: "ستبدأ الخدمة قريبًا", soon: "قريبًا", paused: "متوقف مؤقتًا",
      pausedLong: "توقف قصير: ستعود الترجمة من تلقاء نفسها.", hidden: "مخفية",
      hiddenLong: "الترجمة الجديدة مخفية في الوقت الحالي، ويبقى ما عُرض هنا.", later: "تظهر اللغات عند بدء الخدمة", ended: "انتهت", endedLong: "انتهت الخدمة. شكرًا لكم!",
      download: "تنزيل نص الخدمة", original: "الأصل، بلا ترجمة" },
    ht: { language: "Lang", smaller: "Tèks pi piti", larger: "Tèks pi gwo", light: "Koulè klè",
      dark: "Koulè fonse", speak: "Li awotvwa", tools: "Opsyon lekti", live: "An dirèk", connecting: "N ap konekte…",
      offline: "Pa gen koneksyon, n ap eseye ankò…", waiting: "N ap tann premye soutit la…",
      newer: "Nouvo soutit ↓", code: "Kòd aksè", enter: "Antre", wrong: "Kòd sa a pa bon.",
      none: "Poko gen soutit.", title: "Soutit an dirèk", waitingService: "Sèvis la ap kòmanse talè",
      soon: "Talè", paused: "Poz", pausedLong: "Yon ti poz: soutit yo ap tounen poukont yo.", hidden: "Kache",
      hiddenLong: "Nouvo soutit yo kache pou kounye a; sa ki te parèt deja rete la.", later: "Lang yo ap parèt lè sèvis la kòmanse", ended: "Fini", endedLong: "Sèvis la fini. Mèsi anpil!",
      download: "Telechaje tèks sèvis la", original: "Orijinal, san tradiksyon" },
    tl: { language: "Wika", smaller: "Paliitin ang teksto", larger: "Palakihin ang teksto", light: "Maliwanag na tema",
      dark: "Madilim na tema", speak: "Basahin nang malakas", tools: "Mga opsyon sa pagbasa", live: "Live",
      connecting: "Kumokonekta…", offline: "Walang koneksyon, sinusubukang muli…",
      waiting: "Hinihintay ang unang caption…", newer: "Mga bagong caption ↓", code: "Access code",
      enter: "Pumasok", wrong: "Mali ang code na iyan.", none: "Wala pang ipinapakitang caption.",
      title: "Live na caption", waitingService: "Malapit nang magsimula ang pagsamba", soon: "Malapit na",
      paused: "Naka-pause", pausedLong: "Sandaling naka-pause: kusang babalik ang mga caption.",
      hidden: "Nakatago", hiddenLong: "Nakatago muna ang mga bagong caption; nananatili rito ang mga naipakita na.", later: "Lalabas ang mga wika pagsisimula ng pagsamba", ended: "Tapos na",
      endedLong: "Tapos na ang pagsamba. Salamat po!", download: "I-download ang teksto ng pagsamba",
      original: "Orihinal, walang salin" },
    vi: { language: "Ngôn ngữ", smaller: "Chữ nhỏ hơn", larger: "Chữ lớn hơn", light: "Giao diện sáng",
      dark: "Giao diện tối", speak: "Đọc to", tools: "Tùy chọn đọc", live: "Trực tiếp", connecting: "Đang kết nối…",
      offline: "Mất kết nối, đang thử lại…", waiting: "Đang chờ phụ đề đầu tiên…", newer: "Phụ đề mới ↓",
      code: "Mã truy cập", enter: "Vào", wrong: "Mã này không đúng.", none: "Chưa có phụ đề nào.",
      title: "Phụ đề trực tiếp", waitingService: "Buổi nhóm sắp bắt đầu", soon: "Sắp bắt đầu",
      paused: "Tạm dừng", pausedLong: "Tạm dừng một lát: phụ đề sẽ tự quay lại.", hidden: "Đã ẩn",
      hiddenLong: "Phụ đề mới đang tạm ẩn; những phụ đề đã hiện vẫn còn ở đây.", later: "Các ngôn ngữ sẽ hiện khi buổi nhóm bắt đầu", ended: "Đã kết thúc", endedLong: "Buổi nhóm đã kết thúc. Xin cảm ơn!",
      download: "Tải văn bản của buổi nhóm", original: "Bản gốc, không dịch" },
  };
  // Chinese in traditional characters is not among them: those phones get English rather than the wrong script.
  const traditional = /^zh-(hant|tw|hk|mo)\b/i;
  // The first of the phone's languages the page speaks; Filipino is read as Tagalog.
  function pageLanguage() {
    const wanted = navigator.languages && navigator.languages.length ? navigator.languages
      : [navigator.language || "en"];
    for (const tag of wanted) {
      if (traditional.test(tag)) continue;
      const primary = String(tag).split("-")[0].toLowerCase();
      const key = primary === "fil" ? "tl" : primary;
      if (Object.prototype.hasOwnProperty.call(texts, key)) return key;
    }
    return "en";
  }
  const speaks = pageLanguage();
  const words = texts[speaks];
  // The program names its languages in Spanish and English only.
  const programNames = speaks === "es" ? "es" : "en";
  // What the page says of the service in each state: a word beside the dot, a sentence in the bar below.
  const serviceWords = {
    waiting: { short: words.soon, long: words.waitingService },
    live: { short: words.live, long: "" },
    paused: { short: words.paused, long: words.pausedLong },
    hidden: { short: words.hidden, long: words.hiddenLong },
    ended: { short: words.ended, long: words.endedLong },
  };
  // A list of languages comes again this often while the service has not begun.
  const languagesRetryMs = 5000;
  // The list asked for again after an error, this much later.
  const languagesErrorRetryMs = 3000;
  // Text sizes in pixels: the first visit's, the step of A− and A+, and the range.
  const sizes = { start: 26, step: 4, least: 16, most: 64 };
  // Within this many pixels of the end the reader is at the newest caption.
  const nearEndPx = 40;
  const $ = function (id) { return document.getElementById(id); };
  const header = $("top");
  const bar = $("stateBar");
  const captions = $("captions");
  const choice = $("language");
  const newer = $("newer");
  const store = {
    get: function (key) { try { return localStorage.getItem("lumora-" + key); } catch { return null; } },
    set: function (key, value) { try { localStorage.setItem("lumora-" + key, value); } catch { /* private */ } },
  };
  let offered = [];
  let accessCode = lumora.query("code") || store.get("code") || "";
  let size = Number(store.get("size")) || sizes.start;
  let theme = store.get("theme") || "dark";
  let speaking = store.get("speak") === "on" && "speechSynthesis" in window;
  // The language followed: {id, code, name}; before the run's list comes, the one chosen last time.
  let current = store.get("language") ? { id: store.get("language"), code: store.get("language-code") || "",
    name: store.get("language-name") || store.get("language") } : null;
  let connection = "connecting";
  let service = "waiting";
  // At the newest caption, kept there; else the line being read and where it stood on the screen.
  let following = true;
  let reading = null;
  // The way to the newest is offered once the reader moved away from it or a caption came meanwhile, never
  // for the page's own changes (the state bar, a reflow).
  let unseen = false;
  // The captions shown are of a service that is over (ended, or a new run began since): kept, with their
  // text to download, until the next service shows its first caption.
  let finished = false;
  // When the service shown had its first caption, for the text's heading.
  let firstShownAt = null;
  // The lines the operator took back in this run, by sentence: a correction of one is the operator's undo.
  const takenBack = new Map();

  document.documentElement.lang = words.tag || speaks;
  document.documentElement.dir = lumora.isRightToLeft(speaks) ? "rtl" : "ltr";
  document.title = words.title;
  $("heading").textContent = words.title;
  $("chooseLabel").textContent = words.language;
  // The names heard begin with what the buttons show, so that a voice can press them by it.
  $("smaller").setAttribute("aria-label", $("smaller").textContent + " " + words.smaller);
  $("larger").setAttribute("aria-label", $("larger").textContent + " " + words.larger);
  $("smaller").title = words.smaller;
  $("larger").title = words.larger;
  $("toolsButton").setAttribute("aria-label", words.tools);
  $("toolsButton").title = words.tools;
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

  function atEnd() {
    const page = document.documentElement;
    return window.innerHeight + window.scrollY >= page.scrollHeight - nearEndPx;
  }

  function toNewest() {
    window.scrollTo(0, document.documentElement.scrollHeight);
  }

  // The first line not under the header, and where it stands.
  function lineRead() {
    const under = header.getBoundingClientRect().bottom;
    for (const line of captions.querySelectorAll("p[data-n]")) {
      const box = line.getBoundingClientRect();
      if (box.bottom > under) return { line: line, at: box.top };
    }
    return null;
  }

  // The top of the state bar, or the bottom of the screen when it is not shown.
  function barTop() {
    return bar.hidden ? window.innerHeight : bar.getBoundingClientRect().top;
  }

  // The button shows while the newest caption is out of sight, and goes once it has been seen; after the end
  // nothing new comes.
  function showNewer() {
    const newest = captions.querySelector("p.newest");
    if (newest && unseen && service !== "ended") {
      const box = newest.getBoundingClientRect();
      if (box.bottom <= barTop() && box.bottom > header.getBoundingClientRect().bottom) unseen = false;
    } else {
      unseen = false;
    }
    newer.hidden = !unseen;
  }

  // The reader scrolled, or the page scrolled for them: where they are now is where they stay.
  function remember() {
    following = atEnd();
    reading = following ? null : lineRead();
    unseen = !following;
    showNewer();
  }

  // After the text, the screen or the captions changed size: back to the newest, or to the line being read.
  function keepPlace() {
    if (following) {
      toNewest();
    } else if (reading && reading.line.isConnected) {
      const moved = reading.line.getBoundingClientRect().top - reading.at;
      if (moved) window.scrollBy(0, moved);
    }
    showNewer();
  }

  // The newest line shown is marked; lines held back while the hall's captions are hidden are not shown.
  function markNewest() {
    const previous = captions.querySelector("p.newest");
    if (previous) previous.classList.remove("newest");
    const shown = captions.querySelectorAll("p[data-n]:not(.held)");
    if (shown.length) shown[shown.length - 1].classList.add("newest");
  }

  function show(caption, live) {
    // The first caption of a new service: what was kept of the one before goes now.
    if (finished) clearCaptions();
    const waiting = $("waiting");
    if (waiting) waiting.remove();
    if (!firstShownAt) firstShownAt = new Date();
    const line = document.createElement("p");
    line.textContent = caption.text; // as text, never as markup
    line.dir = "auto";
    line.dataset.n = String(caption.n);
    line.dataset.revision = String(caption.revision || 0);
    // Hidden on the hall: new lines wait, and what the listener has read stays.
    if (service === "hidden") line.classList.add("held");
    captions.appendChild(line);
    markNewest();
    if (live && !following && service !== "hidden") unseen = true;
    // A page opened after the end hears so before the captions of the service come.
    if ($("download").hidden && offersText()) showState();
    // A cluster that tells no state yet: captions coming mean the service is on.
    if (live && service === "waiting") {
      service = "live";
      showState();
    }
    keepPlace();
    if (live && speaking) {
      const utterance = new SpeechSynthesisUtterance(caption.text);
      if (current && current.code) utterance.lang = current.code;
      speechSynthesis.speak(utterance);
    }
  }

  function lineOf(n) {
    return captions.querySelector('p[data-n="' + Number(n) + '"]');
  }

  // A line taken back comes back in its place, the newest again if none came after it.
  function putBack(line) {
    const n = Number(line.dataset.n);
    const next = Array.from(captions.querySelectorAll("p[data-n]")).find(function (other) {
      return Number(other.dataset.n) > n;
    });
    captions.insertBefore(line, next || null);
    markNewest();
    return line;
  }

  // The operator corrected a caption: its text changes in place, the newer revision winning.
  function correct(message) {
    let line = lineOf(message.n);
    if (!line && takenBack.has(Number(message.n))) {
      line = putBack(takenBack.get(Number(message.n)));
      takenBack.delete(Number(message.n));
    }
    if (!line || Number(line.dataset.revision) >= message.revision) return;
    line.textContent = message.text;
    line.dataset.revision = String(message.revision);
  }

  function retract(message) {
    const line = lineOf(message.n);
    if (!line) return;
    const wasNewest = line.classList.contains("newest");
    // The line being read taken back: its neighbour is read in its place.
    if (reading && reading.line === line) {
      reading = { line: line.nextElementSibling || line.previousElementSibling, at: reading.at };
    }
    line.remove();
    takenBack.set(Number(message.n), line);
    if (wasNewest) markNewest();
    if (reading && !reading.line) reading = null;
    keepPlace();
  }

  // The text of the service can be taken away once it is over, from the captions this page holds: it needs
  // nothing more from the program, which may be closed by then.
  function offersText() {
    const over = service === "ended" || (finished && service === "waiting");
    return over && captions.querySelector("p[data-n]:not(.held)") !== null;
  }

  // The connection first (a page that cannot reach the program says so), then where the service stands, in a
  // bar at the bottom of the screen: in sight wherever the reader is, and the captions never move for it.
  function showState() {
    const status = $("connection");
    const told = serviceWords[service] || serviceWords.live;
    const connected = connection === "live";
    status.className = connection;
    status.dataset.service = connected ? service : "";
    const placeholder = $("waiting");
    if (placeholder) placeholder.hidden = connected && (service === "waiting" || service === "ended");
    $("connectionText").textContent = connected ? told.short : words[connection];
    // A lost connection is said whole in the bar; beside the dot it may be cut short.
    const notice = connected ? told.long : connection === "offline" ? words.offline : "";
    $("notice").textContent = notice;
    $("notice").hidden = !notice;
    const download = $("download");
    download.textContent = words.download;
    download.hidden = !offersText();
    bar.hidden = $("notice").hidden && download.hidden;
    fitBar();
  }

  // Room under the captions for the bar, so that the newest one is never behind it.
  function fitBar() {
    document.documentElement.style.setProperty("--bar-height", (bar.hidden ? 0 : bar.offsetHeight) + "px");
    keepPlace();
  }

  function dayOf(date) {
    const two = function (n) { return String(n).padStart(2, "0"); };
    return date.getFullYear() + "-" + two(date.getMonth() + 1) + "-" + two(date.getDate());
  }

  // The listener's text, headed in the page's own language: its title, the language and the day, then each
  // caption as it stands after corrections, without what was taken back.
  function downloadText(event) {
    event.preventDefault();
    const lines = Array.from(captions.querySelectorAll("p[data-n]:not(.held)"), function (line) {
      return line.textContent;
    });
    if (!lines.length) return;
    const name = current ? current.name : "";
    const day = firstShownAt || new Date();
    let date = dayOf(day);
    try {
      date = new Intl.DateTimeFormat(words.tag || speaks, { dateStyle: "long" }).format(day);
    } catch {
      // an old browser: the day as numbers
    }
    const heading = [words.title + (name ? " · " + name : ""), date, ""];
    const file = new Blob([heading.concat(lines).join("\n") + "\n"], { type: "text/plain;charset=utf-8" });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(file);
    // Characters no system takes in a file name become spaces.
    const fileName = Array.from([words.title, name, dayOf(day)].filter(Boolean).join(" - "), function (c) {
      return c < " " || '\\/:*?"<>|'.includes(c) ? " " : c;
    }).join("");
    link.download = fileName + ".txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
  }

  function clearCaptions() {
    captions.textContent = "";
    takenBack.clear();
    const waiting = document.createElement("p");
    waiting.id = "waiting";
    waiting.className = "waiting";
    waiting.textContent = words.waiting;
    captions.appendChild(waiting);
    following = true;
    reading = null;
    unseen = false;
    finished = false;
    firstShownAt = null;
    newer.hidden = true;
  }

  const live = lumora.follow({
    caption: show,
    correction: correct,
    retract: retract,
    // A new run: the captions of the one before stay, with their text, until the new one shows its own.
    run: function () {
      if (captions.querySelector("p[data-n]")) finished = true;
      else clearCaptions();
      showState();
      loadLanguages();
    },
    state: function (state) {
      connection = state;
      showState();
    },
    service: function (state) {
      const began = service !== "live" && state === "live";
      if (state === "ended") finished = true;
      if (began && finished) clearCaptions();
      // Shown on the hall again: the lines held back meanwhile come in their place.
      if (state === "live" || state === "paused") {
        for (const line of captions.querySelectorAll("p.held")) line.classList.remove("held");
        markNewest();
      }
      if (state === "ended") unseen = false;
      service = state;
      showState();
      // A page opened before the service finds its languages as soon as it begins.
      if (began && !offered.length) loadLanguages();
    },
    code: function () { askCode(true); },
    unknown: loadLanguages,
  });

  // Before the run offers its languages the picker says so, or names the listener's choice of last time.
  function showChosen() {
    const option = choice.options[choice.selectedIndex];
    choice.disabled = !option;
    $("chosen").textContent = option ? option.textContent : current ? current.name : words.later;
    fitChosen();
  }

  // A name too long for one line takes two in place of the word above it, so that the header keeps its height.
  function fitChosen() {
    const chosen = $("chosen");
    chosen.parentElement.classList.remove("long");
    if (chosen.scrollWidth > chosen.clientWidth) chosen.parentElement.classList.add("long");
  }

  function setCaptionsLanguage(code) {
    captions.lang = code || "";
    captions.dir = lumora.isRightToLeft(code) ? "rtl" : "auto";
  }

  function choose(language) {
    const name = lumora.languageName(language, words.original, programNames);
    current = { id: language.id, code: language.code || "", name: name };
    store.set("language", language.id);
    store.set("language-code", current.code);
    store.set("language-name", name);
    setCaptionsLanguage(language.code);
    showChosen();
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
        option.textContent = lumora.languageName(language, words.original, programNames);
        choice.appendChild(option);
      }
      showChosen();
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
      if (!current || current.id !== wanted.id || current.code !== (wanted.code || "")) {
        choose(wanted);
      } else {
        current.name = lumora.languageName(wanted, words.original, programNames);
        showChosen();
      }
    }, function (error) {
      if (error.message === "code") askCode(true);
      else setTimeout(loadLanguages, languagesErrorRetryMs);
    });
  }

  // The folded tools open under their button and close again with Escape or a tap elsewhere.
  function openTools(open) {
    header.classList.toggle("open", open);
    $("toolsButton").setAttribute("aria-expanded", String(open));
  }

  function resize(step) {
    size = Math.max(sizes.least, Math.min(sizes.most, size + step));
    store.set("size", size);
    applyLook();
    keepPlace();
  }

  choice.onchange = function () {
    const language = lumora.find(offered, choice.value);
    if (language) choose(language);
  };
  $("toolsButton").onclick = function () { openTools(!header.classList.contains("open")); };
  document.addEventListener("keydown", function (event) {
    if (event.key !== "Escape" || !header.classList.contains("open")) return;
    openTools(false);
    $("toolsButton").focus();
  });
  document.addEventListener("click", function (event) {
    if (header.classList.contains("open") && !$("tools").contains(event.target) &&
        !$("toolsButton").contains(event.target)) openTools(false);
  });
  $("smaller").onclick = function () { resize(-sizes.step); };
  $("larger").onclick = function () { resize(sizes.step); };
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
    following = true;
    reading = null;
    unseen = false;
    toNewest();
    showNewer();
  };
  window.addEventListener("scroll", remember, { passive: true });
  // A turned phone, a keyboard or a browser bar changes the screen: the reader stays where they were.
  window.addEventListener("resize", function () {
    fitChosen();
    keepPlace();
  });
  // Captions reflowed (a correction, a font arriving, a wider screen): the same.
  if (window.ResizeObserver) new ResizeObserver(keepPlace).observe(captions);

  if (window.ResizeObserver) new ResizeObserver(fitBar).observe(bar);

  applyLook();
  showState();
  showChosen();
  // The choice of last time is asked for at once: the server keeps it until the run offers it.
  if (current) {
    setCaptionsLanguage(current.code);
    live.language(current.id, accessCode);
  } else {
    live.connect();
  }
  loadLanguages();
})();
