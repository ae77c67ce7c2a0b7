<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="es">
<context>
    <name>Lumora</name>
    <message>
        <source>No se pudo iniciar Velora Lumora</source>
        <translation>Velora Lumora could not start</translation>
    </message>
    <message>
        <source>Faltan componentes de captura de audio</source>
        <translation>Missing audio capture components</translation>
    </message>
    <message>
        <source>No se pudo enlazar el dispositivo de audio</source>
        <translation>Audio device could not be linked</translation>
    </message>
    <message>
        <source>No se pudo iniciar audio</source>
        <translation>Audio could not start</translation>
    </message>
    <message>
        <source>Sin buffers de audio durante 5 segundos</source>
        <translation>No audio buffers for 5 seconds</translation>
    </message>
    <message>
        <source>Inglés</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Spanish</translation>
    </message>
    <message>
        <source>Portugués</source>
        <translation>Portuguese</translation>
    </message>
    <message>
        <source>Francés</source>
        <translation>French</translation>
    </message>
    <message>
        <source>Coreano</source>
        <translation>Korean</translation>
    </message>
    <message>
        <source>Chino</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>Criollo haitiano</source>
        <translation>Haitian Creole</translation>
    </message>
    <message>
        <source>Árabe</source>
        <translation>Arabic</translation>
    </message>
    <message>
        <source>Alemán</source>
        <translation>German</translation>
    </message>
    <message>
        <source>Italiano</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>Ruso</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>Japonés</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>Vietnamita</source>
        <translation>Vietnamese</translation>
    </message>
    <message>
        <source>Tagalo</source>
        <translation>Tagalog</translation>
    </message>
    <message>
        <source>Hindi</source>
        <translation>Hindi</translation>
    </message>
    <message>
        <source>falló</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>lenta</source>
        <translation>slow</translation>
    </message>
    <message>
        <source>descartada</source>
        <translation>shed</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Servicio del %1</source>
        <translation>Service on %1</translation>
    </message>
    <message>
        <source>ensayo: </source>
        <translation>rehearsal: </translation>
    </message>
    <message>
        <source>(omitida: %1)</source>
        <translation>(skipped: %1)</translation>
    </message>
    <message>
        <source>No se pudo guardar el registro de la sesión: </source>
        <translation>The session record could not be kept: </translation>
    </message>
    <message>
        <source>Audio o video para probar</source>
        <translation>Audio or video to test</translation>
    </message>
    <message>
        <source>Audio y video (*.m4a *.mp3 *.wav *.aac *.mp4 *.mov *.m4v *.webm *.mkv)</source>
        <translation>Audio and video (*.m4a *.mp3 *.wav *.aac *.mp4 *.mov *.m4v *.webm *.mkv)</translation>
    </message>
    <message>
        <source>Idioma</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>El idioma cambiará al volver a abrir la app. ¿Reiniciar ahora?</source>
        <translation>The language will change when the app reopens. Restart now?</translation>
    </message>
    <message>
        <source>Lumora · créditos</source>
        <translation>Lumora · credits</translation>
    </message>
    <message>
        <source>Traducción en vivo de la predicación para las pantallas de sala.</source>
        <translation>Live translation of the sermon for the hall screens.</translation>
    </message>
    <message>
        <source>Registro técnico: </source>
        <translation>Technical log: </translation>
    </message>
    <message>
        <source>Registros de los servicios: </source>
        <translation>Service records: </translation>
    </message>
    <message>
        <source>Funciona gracias a Qt y GStreamer.</source>
        <translation>Runs thanks to Qt and GStreamer.</translation>
    </message>
    <message>
        <source>Abrir carpeta del registro</source>
        <translation>Open log folder</translation>
    </message>
    <message>
        <source>Lumora · Traducción en vivo · Velora Arvel</source>
        <translation>Lumora · Live translation · Velora Arvel</translation>
    </message>
    <message>
        <source>No se puede escribir el registro técnico (¿disco lleno o carpeta de solo lectura?); la traducción sigue. Registro: </source>
        <translation>The technical log cannot be written (disk full or read-only folder?); translation goes on. Log: </translation>
    </message>
    <message>
        <source>Clave guardada en este equipo (escribe otra para cambiarla)</source>
        <translation>Key saved on this computer (type another one to replace it)</translation>
    </message>
    <message>
        <source>Clave de OpenAI · se guarda cifrada en este equipo</source>
        <translation>OpenAI key · stored encrypted on this computer</translation>
    </message>
    <message>
        <source>Listo. Elige el micrófono, el idioma y pulsa Iniciar traducción.</source>
        <translation>Ready. Choose the microphone and the language, then press Start translation.</translation>
    </message>
    <message>
        <source>Para empezar:</source>
        <translation>To begin:</translation>
    </message>
    <message>
        <source>1 · La clave de OpenAI</source>
        <translation>1 · The OpenAI key</translation>
    </message>
    <message>
        <source>2 · El micrófono</source>
        <translation>2 · The microphone</translation>
    </message>
    <message>
        <source>3 · La pantalla de sala</source>
        <translation>3 · The hall screen</translation>
    </message>
    <message>
        <source>4 · Teléfonos (si se quieren)</source>
        <translation>4 · Phones (if wanted)</translation>
    </message>
    <message>
        <source>Sin teléfonos</source>
        <translation>No phones</translation>
    </message>
    <message>
        <source>Traducción en vivo para las pantallas de sala</source>
        <translation>Live translation for the hall screens</translation>
    </message>
    <message>
        <source>Comprobar todo</source>
        <translation>Check everything</translation>
    </message>
    <message>
        <source>Antes del servicio: la clave, el servicio, el micrófono y las pantallas de sala</source>
        <translation>Before the service: the key, the service, the microphone and the hall screens</translation>
    </message>
    <message>
        <source>Transcripciones...</source>
        <translation>Transcripts...</translation>
    </message>
    <message>
        <source>Cada servicio queda guardado: expórtalo como texto o como subtítulos.</source>
        <translation>Every service is kept: export it as text or as subtitles.</translation>
    </message>
    <message>
        <source>Internet...</source>
        <translation>Internet...</translation>
    </message>
    <message>
        <source>Los subtítulos también por un clúster NATS, para seguirlos desde cualquier lugar.</source>
        <translation>The captions also through a NATS cluster, to follow them from anywhere.</translation>
    </message>
    <message>
        <source>Créditos</source>
        <translation>Credits</translation>
    </message>
    <message>
        <source>Pausar traducción</source>
        <translation>Pause translation</translation>
    </message>
    <message>
        <source>El micrófono volvió. La traducción sigue.</source>
        <translation>The microphone is back. Translation goes on.</translation>
    </message>
    <message>
        <source>Retraso: —</source>
        <translation>Delay: —</translation>
    </message>
    <message>
        <source>Micrófono del predicador</source>
        <translation>Preacher&apos;s microphone</translation>
    </message>
    <message>
        <source>Actualizar</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Automático</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Elige o escribe un idioma</source>
        <translation>Choose or type a language</translation>
    </message>
    <message>
        <source>Elige un idioma de la lista o escribe otro: el que escribas se pide tal cual.</source>
        <translation>Choose a language from the list or type another: what you type is asked for as it is.</translation>
    </message>
    <message>
        <source>Se traducirá a «</source>
        <translation>Translation will be into «</translation>
    </message>
    <message>
        <source>», tal como está escrito (no está en la lista).</source>
        <translation>», as typed (it is not in the list).</translation>
    </message>
    <message>
        <source>Calidad · frases completas (recomendado)</source>
        <translation>Quality · full sentences (recommended)</translation>
    </message>
    <message>
        <source>Rápido · frases cortas</source>
        <translation>Fast · short sentences</translation>
    </message>
    <message>
        <source>Frases largas</source>
        <translation>Long sentences</translation>
    </message>
    <message>
        <source>El predicador habla</source>
        <translation>The preacher speaks</translation>
    </message>
    <message>
        <source>Traducir a</source>
        <translation>Translate into</translation>
    </message>
    <message>
        <source>Modo</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Los idiomas nuevos se traducen desde el próximo inicio.</source>
        <translation>New languages are translated from the next start.</translation>
    </message>
    <message>
        <source>También traducir a</source>
        <translation>Also translate into</translation>
    </message>
    <message>
        <source>Clave de OpenAI</source>
        <translation>OpenAI key</translation>
    </message>
    <message>
        <source>Guardar clave</source>
        <translation>Save key</translation>
    </message>
    <message>
        <source>Probar clave</source>
        <translation>Test key</translation>
    </message>
    <message>
        <source>Micrófono lejano (ambiente)</source>
        <translation>Distant microphone (room)</translation>
    </message>
    <message>
        <source>Glosario e instrucciones...</source>
        <translation>Glossary and instructions...</translation>
    </message>
    <message>
        <source>PANTALLAS DE SALA · lo que ve la congregación</source>
        <translation>HALL SCREENS · what the congregation sees</translation>
    </message>
    <message>
        <source>Aquí aparecerá la traducción en vivo: se escribe de izquierda a derecha y hacia abajo, sin moverse; al llenarse salen las frases de arriba y la nueva queda resaltada.</source>
        <translation>The live translation will appear here: it is written left to right and downward without moving; when full, the top sentences leave and the new one is highlighted.</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Buscar monitores</source>
        <translation>Find monitors</translation>
    </message>
    <message>
        <source>Estilo...</source>
        <translation>Style...</translation>
    </message>
    <message>
        <source>LO QUE ESCUCHA LA IA · texto original</source>
        <translation>WHAT THE AI HEARS · original text</translation>
    </message>
    <message>
        <source>Estilo del texto en las pantallas</source>
        <translation>Text style on the screens</translation>
    </message>
    <message>
        <source>Ocultar subtítulos</source>
        <translation>Hide captions</translation>
    </message>
    <message>
        <source>Corregir…</source>
        <translation>Correct…</translation>
    </message>
    <message>
        <source>Corregir o retirar un subtítulo ya mostrado, o escribir una frase</source>
        <translation>Correct or take back a caption already shown, or type a sentence</translation>
    </message>
    <message>
        <source>Borrar pantalla</source>
        <translation>Clear screen</translation>
    </message>
    <message>
        <source>Tamaño</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Letra más pequeña</source>
        <translation>Smaller text</translation>
    </message>
    <message>
        <source>Letra más grande</source>
        <translation>Larger text</translation>
    </message>
    <message>
        <source>No se puede llegar al servicio de traducción.</source>
        <translation>The translation service cannot be reached.</translation>
    </message>
    <message>
        <source>Revisa la conexión a internet de este equipo.</source>
        <translation>Check this computer&apos;s internet connection.</translation>
    </message>
    <message>
        <source>El servicio de traducción no responde.</source>
        <translation>The translation service does not answer.</translation>
    </message>
    <message>
        <source>Espera un momento; si sigue así, revisa la conexión a internet.</source>
        <translation>Wait a moment; if it goes on, check the internet connection.</translation>
    </message>
    <message>
        <source>Revisa la clave con «Probar clave» o pide una nueva a quien administra la cuenta.</source>
        <translation>Check the key with «Test key» or ask whoever runs the account for a new one.</translation>
    </message>
    <message>
        <source>La cuenta del servicio no tiene saldo.</source>
        <translation>The service account has no balance.</translation>
    </message>
    <message>
        <source>Quien administra la cuenta debe revisar la facturación.</source>
        <translation>Whoever runs the account must check the billing.</translation>
    </message>
    <message>
        <source>No se pudo comprobar la identidad del servicio (certificado).</source>
        <translation>The service&apos;s identity could not be checked (certificate).</translation>
    </message>
    <message>
        <source>Revisa la fecha y la hora de este equipo y la red (una red de invitados puede interceptar).</source>
        <translation>Check this computer&apos;s date and time, and the network (a guest network may intercept).</translation>
    </message>
    <message>
        <source>El servicio rechazó la sesión de transcripción.</source>
        <translation>The service refused the transcription session.</translation>
    </message>
    <message>
        <source>Si sigue así, revisa el idioma y el modo.</source>
        <translation>If it goes on, check the language and the mode.</translation>
    </message>
    <message>
        <source>No llega sonido del micrófono.</source>
        <translation>No sound comes from the microphone.</translation>
    </message>
    <message>
        <source>Revisa el cable, el micrófono y el volumen de la consola.</source>
        <translation>Check the cable, the microphone and the mixer&apos;s volume.</translation>
    </message>
    <message>
        <source>El micrófono se desconectó.</source>
        <translation>The microphone was disconnected.</translation>
    </message>
    <message>
        <source>Conéctalo otra vez y pulsa Iniciar traducción.</source>
        <translation>Plug it in again and press Start translation.</translation>
    </message>
    <message>
        <source>Conéctalo otra vez: la traducción sigue sola en cuanto vuelva.</source>
        <translation>Plug it in again: translation goes on by itself as soon as it is back.</translation>
    </message>
    <message>
        <source>El registro de la sesión ya no cabe en el disco (¿disco lleno?): lo que se traduzca ahora no quedará en él. La traducción sigue.</source>
        <translation>The session record no longer fits on the disk (is it full?): what is translated now will not be in it. Translation goes on.</translation>
    </message>
    <message>
        <source>El registro de la sesión se escribe otra vez; le falta lo de mientras el disco estaba lleno.</source>
        <translation>The session record is written again; it lacks what came while the disk was full.</translation>
    </message>
    <message>
        <source>La traducción se detuvo.</source>
        <translation>Translation has stopped.</translation>
    </message>
    <message>
        <source>Reintentando en </source>
        <translation>Retrying in </translation>
    </message>
    <message>
        <source>Mostrar subtítulos</source>
        <translation>Show captions</translation>
    </message>
    <message>
        <source>Subtítulos ocultos en las pantallas de sala; la vista previa sigue.</source>
        <translation>Captions hidden on the hall screens; the preview goes on.</translation>
    </message>
    <message>
        <source>Subtítulos visibles otra vez en las pantallas de sala.</source>
        <translation>Captions visible again on the hall screens.</translation>
    </message>
    <message>
        <source>La traducción no está en marcha</source>
        <translation>Translation is not running</translation>
    </message>
    <message>
        <source>Reanudar</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Traducción en pausa: no se envía audio al servicio.</source>
        <translation>Translation paused: no audio goes to the service.</translation>
    </message>
    <message>
        <source>Traducción reanudada.</source>
        <translation>Translation resumed.</translation>
    </message>
    <message>
        <source>OCULTO EN LA SALA: la congregación no ve los subtítulos</source>
        <translation>HIDDEN IN THE HALL: the congregation does not see the captions</translation>
    </message>
    <message>
        <source>EN PAUSA: no se envía audio al servicio</source>
        <translation>PAUSED: no audio goes to the service</translation>
    </message>
    <message>
        <source>Conectado</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Reconectando…</source>
        <translation>Reconnecting…</translation>
    </message>
    <message>
        <source>en pausa</source>
        <translation>paused</translation>
    </message>
    <message>
        <source>último subtítulo: </source>
        <translation>last caption: </translation>
    </message>
    <message>
        <source>frases esperando traducción: </source>
        <translation>sentences waiting for translation: </translation>
    </message>
    <message>
        <source> omitidas</source>
        <translation> skipped</translation>
    </message>
    <message>
        <source>Añadir al glosario</source>
        <translation>Add to the glossary</translation>
    </message>
    <message>
        <source>Traducir y mostrar</source>
        <translation>Translate and show</translation>
    </message>
    <message>
        <source>Escrita por el operador</source>
        <translation>Typed by the operator</translation>
    </message>
    <message>
        <source>La traducción no está en marcha: el original se corrigió, pero no se tradujo otra vez.</source>
        <translation>The translation is not running: the original was corrected but not translated again.</translation>
    </message>
    <message>
        <source>Original corregido; se traduce otra vez a cada idioma.</source>
        <translation>Original corrected; it is being translated again into each language.</translation>
    </message>
    <message>
        <source>Subtítulo corregido en la sala, los teléfonos, internet y el registro.</source>
        <translation>Caption corrected on the hall screens, the phones, the internet and the record.</translation>
    </message>
    <message>
        <source>Subtítulo retirado de la sala, los teléfonos e internet; el registro lo guarda como retirado.</source>
        <translation>Caption taken back from the hall screens, the phones and the internet; the record keeps it as taken back.</translation>
    </message>
    <message>
        <source>La traducción no está en marcha: inicia la traducción para enviar una frase.</source>
        <translation>The translation is not running: start it to send a sentence.</translation>
    </message>
    <message>
        <source>Frase escrita enviada a traducir.</source>
        <translation>Typed sentence sent for translation.</translation>
    </message>
    <message>
        <source>Añadido al glosario; se aplica desde el próximo inicio: </source>
        <translation>Added to the glossary; it applies from the next start: </translation>
    </message>
    <message>
        <source>No se pudo verificar la clave: %1</source>
        <translation>Could not verify the key: %1</translation>
    </message>
    <message>
        <source>No se pudo verificar (HTTP %1)</source>
        <translation>Could not verify (HTTP %1)</translation>
    </message>
    <message>
        <source>Glosario e instrucciones</source>
        <translation>Glossary and instructions</translation>
    </message>
    <message>
        <source>Glosario: un término por renglón (nombres de pastores, ministerios, lugares). Se respetan tal cual en la traducción.
Correcciones: «antes: mal = bien» corrige lo que se oyó antes de traducir (para todos los idiomas); «después: mal = bien» corrige la traducción al idioma de la sala; «después (fr): mal = bien» corrige solo la de ese idioma (su código, o su nombre: «después (Francés): …»).</source>
        <translation>Glossary: one term per line (pastors, ministries, places). They are kept as written in the translation.
Corrections: «before: wrong = right» fixes what was heard before translating (for every language); «after: wrong = right» fixes the translation into the hall&apos;s language; «after (fr): wrong = right» fixes only that language&apos;s (by its code or its name: «after (French): …»).</translation>
    </message>
    <message>
        <source>Ejemplo:
Velora
Pastor Benildo
antes: Usías = Uzías
después: Hosea = Hosanna</source>
        <translation>Example:
Velora
Pastor Benildo
before: Usías = Uzías
after: Hosea = Hosanna</translation>
    </message>
    <message>
        <source>Instrucciones para el traductor (opcional):</source>
        <translation>Instructions for the translator (optional):</translation>
    </message>
    <message>
        <source>Ejemplo: usa «tú» y no «usted»; «hermanos» se traduce «church family».</source>
        <translation>Example: use informal «tú»; translate «hermanos» as «church family».</translation>
    </message>
    <message>
        <source>Glosario guardado. Se aplica al volver a iniciar la traducción.</source>
        <translation>Glossary saved. It applies the next time translation starts.</translation>
    </message>
    <message>
        <source>Glosario guardado.</source>
        <translation>Glossary saved.</translation>
    </message>
    <message>
        <source>No existe el archivo de prueba</source>
        <translation>The test file does not exist</translation>
    </message>
    <message>
        <source>Escribe el idioma al que se traduce</source>
        <translation>Type the language to translate into</translation>
    </message>
    <message>
        <source>Escuchando: </source>
        <translation>Listening: </translation>
    </message>
    <message>
        <source>Retraso: </source>
        <translation>Delay: </translation>
    </message>
    <message>
        <source>después de la frase</source>
        <translation>after the sentence</translation>
    </message>
    <message>
        <source>Sin señal: revisa el micrófono o el cable</source>
        <translation>No signal: check the microphone or cable</translation>
    </message>
    <message>
        <source>Saturado: baja la ganancia en la consola</source>
        <translation>Clipping: lower the gain on the mixer</translation>
    </message>
    <message>
        <source>Nivel bajo: acerca el micrófono o sube la ganancia</source>
        <translation>Low level: move the mic closer or raise the gain</translation>
    </message>
    <message>
        <source>Conectando con OpenAI...</source>
        <translation>Connecting to OpenAI...</translation>
    </message>
    <message>
        <source>Conectando con %1...</source>
        <translation>Connecting to %1...</translation>
    </message>
    <message>
        <source>En vivo. Escuchando.</source>
        <translation>Live. Listening.</translation>
    </message>
    <message>
        <source>En vivo (modo por turnos de respaldo). Escuchando.</source>
        <translation>Live (backup turn mode). Listening.</translation>
    </message>
    <message>
        <source>Modo continuo no disponible; uso el modo por turnos.</source>
        <translation>Continuous mode unavailable; using turn mode.</translation>
    </message>
    <message>
        <source>OpenAI rechazó la sesión: %1</source>
        <translation>OpenAI refused the session: %1</translation>
    </message>
    <message>
        <source>OpenAI rechazó la conexión: %1</source>
        <translation>OpenAI refused the connection: %1</translation>
    </message>
    <message>
        <source>OpenAI rechazó la conexión: respuesta de conexión demasiado larga</source>
        <translation>OpenAI refused the connection: connection reply too long</translation>
    </message>
    <message>
        <source>Conexión en vivo perdida; reconectando...</source>
        <translation>Live connection lost; reconnecting...</translation>
    </message>
    <message>
        <source>Conexión cerrada por OpenAI; reconectando...</source>
        <translation>Connection closed by OpenAI; reconnecting...</translation>
    </message>
    <message>
        <source>Conexión en vivo falló: %1</source>
        <translation>Live connection failed: %1</translation>
    </message>
    <message>
        <source>Conexión en vivo falló: OpenAI no respondió a tiempo</source>
        <translation>Live connection failed: OpenAI did not answer in time</translation>
    </message>
    <message>
        <source>Sin saldo en el proyecto de OpenAI. Revisa Facturación.</source>
        <translation>No credit left in the OpenAI project. Check Billing.</translation>
    </message>
    <message>
        <source>Traducción pausada tras 4 horas; inicia otra sesión si corresponde.</source>
        <translation>Translation paused after 4 hours; start another session if needed.</translation>
    </message>
    <message>
        <source>Traducción: error de red (HTTP %1); se sigue con la siguiente frase.</source>
        <translation>Translation: network error (HTTP %1); going on with the next sentence.</translation>
    </message>
    <message>
        <source>Traducción: %1; se sigue con la siguiente frase.</source>
        <translation>Translation: %1; going on with the next sentence.</translation>
    </message>
    <message>
        <source>Traducción atrasada; se omitió una frase.</source>
        <translation>Translation is behind; one sentence was skipped.</translation>
    </message>
    <message>
        <source>el servicio no respondió a tiempo</source>
        <translation>the service did not answer in time</translation>
    </message>
    <message>
        <source>el servicio envió una respuesta demasiado grande</source>
        <translation>the service sent a reply that is too large</translation>
    </message>
    <message>
        <source>el servicio no acepta conexiones</source>
        <translation>the service does not accept connections</translation>
    </message>
    <message>
        <source>no se encontró el servicio; revisa la conexión a internet</source>
        <translation>the service was not found; check the internet connection</translation>
    </message>
    <message>
        <source>el servicio cerró la conexión</source>
        <translation>the service closed the connection</translation>
    </message>
    <message>
        <source>el certificado del servicio no es válido (nombre, fecha o emisor)</source>
        <translation>the service&apos;s certificate is not valid (name, date or issuer)</translation>
    </message>
    <message>
        <source>no se pudo comprobar el certificado del servicio</source>
        <translation>the service&apos;s certificate could not be verified</translation>
    </message>
    <message>
        <source>no se pudo establecer una conexión segura con el servicio</source>
        <translation>no secure connection could be made with the service</translation>
    </message>
    <message>
        <source>no hay conexión de red</source>
        <translation>there is no network connection</translation>
    </message>
    <message>
        <source>error de red</source>
        <translation>network error</translation>
    </message>
    <message>
        <source>principal</source>
        <translation>main</translation>
    </message>
    <message>
        <source>a la derecha</source>
        <translation>on the right</translation>
    </message>
    <message>
        <source>a la izquierda</source>
        <translation>on the left</translation>
    </message>
    <message>
        <source>abajo</source>
        <translation>below</translation>
    </message>
    <message>
        <source>arriba</source>
        <translation>above</translation>
    </message>
    <message>
        <source>superpuesto</source>
        <translation>overlapping</translation>
    </message>
    <message>
        <source>Encender pantallas de sala</source>
        <translation>Turn hall screens on</translation>
    </message>
    <message>
        <source>Velora Lumora · Pantallas de sala</source>
        <translation>Velora Lumora · Hall screens</translation>
    </message>
    <message>
        <source>Pantallas de sala apagadas.</source>
        <translation>Hall screens turned off.</translation>
    </message>
    <message>
        <source>Elige el monitor de las pantallas de sala</source>
        <translation>Choose the monitor for the hall screens</translation>
    </message>
    <message>
        <source>Apagar pantallas de sala</source>
        <translation>Turn hall screens off</translation>
    </message>
    <message>
        <source>Pantallas de sala encendidas en </source>
        <translation>Hall screens on at </translation>
    </message>
    <message>
        <source>. Esc o doble clic en esa ventana las apaga.</source>
        <translation>. Esc or double-click on that window turns them off.</translation>
    </message>
    <message>
        <source>conectado</source>
        <translation>connected</translation>
    </message>
    <message>
        <source>conectando</source>
        <translation>connecting</translation>
    </message>
    <message>
        <source>sin conexión</source>
        <translation>no connection</translation>
    </message>
    <message>
        <source>conectado, esperando al stream</source>
        <translation>connected, waiting for the stream</translation>
    </message>
    <message>
        <source>usuario o contraseña rechazados</source>
        <translation>user or password refused</translation>
    </message>
    <message>
        <source>la cuenta no puede publicar</source>
        <translation>the account may not publish</translation>
    </message>
    <message>
        <source>el certificado del servidor es para otro nombre</source>
        <translation>the server&apos;s certificate is for another name</translation>
    </message>
    <message>
        <source>certificado del servidor de una CA desconocida</source>
        <translation>server certificate from an unknown CA</translation>
    </message>
    <message>
        <source>no se puede leer el certificado de la CA</source>
        <translation>the CA certificate cannot be read</translation>
    </message>
    <message>
        <source>falló la conexión segura</source>
        <translation>the secure connection failed</translation>
    </message>
    <message>
        <source>el stream está lleno</source>
        <translation>the stream is full</translation>
    </message>
    <message>
        <source>el stream rechaza los subtítulos</source>
        <translation>the stream refuses the captions</translation>
    </message>
    <message>
        <source>Internet: </source>
        <translation>Internet: </translation>
    </message>
    <message>
        <source> por enviar</source>
        <translation> to send</translation>
    </message>
    <message>
        <source> (salen en orden cuando el stream tenga sitio)</source>
        <translation> (they go out in order once the stream has room)</translation>
    </message>
    <message>
        <source> (no salen hasta corregirlo)</source>
        <translation> (they do not go out until it is fixed)</translation>
    </message>
    <message>
        <source> (salen en orden al volver)</source>
        <translation> (they go out in order when it is back)</translation>
    </message>
    <message>
        <source> perdidos por la espera</source>
        <translation> lost while waiting</translation>
    </message>
    <message>
        <source>El clúster de internet rechazó el usuario </source>
        <translation>The internet cluster refused the user </translation>
    </message>
    <message>
        <source> o su contraseña.</source>
        <translation> or its password.</translation>
    </message>
    <message>
        <source>Corrígelos en «Internet...» e inicia de nuevo la traducción.</source>
        <translation>Correct them in «Internet...» and start the translation again.</translation>
    </message>
    <message>
        <source>La cuenta </source>
        <translation>The account </translation>
    </message>
    <message>
        <source> no tiene permiso para publicar en el clúster de internet.</source>
        <translation> may not publish to the internet cluster.</translation>
    </message>
    <message>
        <source>Usa en «Internet...» la cuenta que publica, no la de solo lectura, o pide el permiso a quien administra el clúster.</source>
        <translation>In «Internet...», use the publishing account, not the read-only one, or ask whoever runs the cluster for the permission.</translation>
    </message>
    <message>
        <source>El certificado del servidor de internet está hecho para otro nombre que su dirección.</source>
        <translation>The internet server&apos;s certificate is made out for another name than its address.</translation>
    </message>
    <message>
        <source>Escribe en «Internet...» la dirección que nombra el certificado, o pide a quien administra el clúster un certificado para esa dirección.</source>
        <translation>Type in «Internet...» the address the certificate names, or ask whoever runs the cluster for a certificate for that address.</translation>
    </message>
    <message>
        <source>El certificado del servidor de internet lo firmó una CA que este equipo no conoce.</source>
        <translation>The internet server&apos;s certificate was signed by a CA this computer does not know.</translation>
    </message>
    <message>
        <source>Indica en «Internet...» el certificado de la CA del clúster (PEM).</source>
        <translation>Give the cluster&apos;s CA certificate (PEM) in «Internet...».</translation>
    </message>
    <message>
        <source>No se puede leer el certificado de la CA de los ajustes de internet</source>
        <translation>The CA certificate of the internet settings cannot be read</translation>
    </message>
    <message>
        <source>Revisa el archivo en «Internet...».</source>
        <translation>Check the file in «Internet...».</translation>
    </message>
    <message>
        <source>No se pudo establecer una conexión segura con el clúster de internet</source>
        <translation>No secure connection could be made with the internet cluster</translation>
    </message>
    <message>
        <source>Revisa que las direcciones empiecen por tls:// y la fecha y la hora de este equipo.</source>
        <translation>Check that the addresses begin with tls://, and this computer&apos;s date and time.</translation>
    </message>
    <message>
        <source>El stream del clúster de internet está lleno y no acepta más subtítulos.</source>
        <translation>The internet cluster&apos;s stream is full and takes no more captions.</translation>
    </message>
    <message>
        <source>Quien administra el clúster debe darle sitio; los que esperan salen en orden cuando lo tenga.</source>
        <translation>Whoever runs the cluster must give it room; the waiting ones go out in order once it has some.</translation>
    </message>
    <message>
        <source>El clúster de internet rechaza los subtítulos</source>
        <translation>The internet cluster refuses the captions</translation>
    </message>
    <message>
        <source>Quien administra el clúster debe revisarlo.</source>
        <translation>Whoever runs the cluster must look into it.</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>Servidores NATS</source>
        <translation>NATS servers</translation>
    </message>
    <message>
        <source>Ninguno: los certificados del sistema</source>
        <translation>None: the system&apos;s certificates</translation>
    </message>
    <message>
        <source>Certificado propio del clúster (archivo .pem)</source>
        <translation>The cluster&apos;s own certificate (a .pem file)</translation>
    </message>
    <message>
        <source>Usuario</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Guardada (escribe otra para cambiarla)</source>
        <translation>Saved (type another to change it)</translation>
    </message>
    <message>
        <source>Se guarda cifrada en este equipo</source>
        <translation>Kept encrypted on this computer</translation>
    </message>
    <message>
        <source>Contraseña</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Comienzo de los nombres de los canales</source>
        <translation>Start of the channel names</translation>
    </message>
    <message>
        <source>Página para seguir desde internet</source>
        <translation>Page to follow from the internet</translation>
    </message>
    <message>
        <source>Ajustes de internet guardados: se usan desde el próximo inicio.</source>
        <translation>Internet settings saved: they are used from the next start.</translation>
    </message>
    <message>
        <source>Original (sin traducir)</source>
        <translation>Original (untranslated)</translation>
    </message>
    <message>
        <source>Añadir idioma</source>
        <translation>Add a language</translation>
    </message>
    <message>
        <source>Añade otro idioma: cada frase se traduce también a él, con su propio orden y contexto.</source>
        <translation>Add another language: every sentence is also translated into it, in its own order and context.</translation>
    </message>
    <message>
        <source>«%1» es el idioma de la sala.</source>
        <translation>«%1» is the hall&apos;s language.</translation>
    </message>
    <message>
        <source>Ya se traduce a «%1».</source>
        <translation>Already translating into «%1».</translation>
    </message>
    <message>
        <source>Ya hay diez idiomas: quita uno para añadir otro.</source>
        <translation>There are ten languages already: remove one to add another.</translation>
    </message>
    <message>
        <source>¿Quisiste decir «%1»?</source>
        <translation>Did you mean «%1»?</translation>
    </message>
    <message>
        <source>Usar «%1»</source>
        <translation>Use «%1»</translation>
    </message>
    <message>
        <source>Mantener «%1»</source>
        <translation>Keep «%1»</translation>
    </message>
    <message>
        <source>Quitar </source>
        <translation>Remove </translation>
    </message>
    <message>
        <source>Teléfonos de la congregación</source>
        <translation>Congregation&apos;s phones</translation>
    </message>
    <message>
        <source>Los teléfonos de la red de la iglesia siguen los subtítulos en su idioma, sin app.</source>
        <translation>Phones on the church network follow the captions in their language, with no app.</translation>
    </message>
    <message>
        <source>Mostrar código en sala</source>
        <translation>Show code in the hall</translation>
    </message>
    <message>
        <source>La invitación con el código QR queda en la sala hasta el primer subtítulo.</source>
        <translation>The invitation with the QR code stays on the hall screens until the first caption.</translation>
    </message>
    <message>
        <source>Ajustes de teléfonos...</source>
        <translation>Phone settings...</translation>
    </message>
    <message>
        <source>Los teléfonos no pueden conectarse: el puerto </source>
        <translation>Phones cannot connect: the port </translation>
    </message>
    <message>
        <source> no es un número de 1 a 65535.</source>
        <translation> is not a number from 1 to 65535.</translation>
    </message>
    <message>
        <source>Elige otro puerto en Ajustes de teléfonos.</source>
        <translation>Choose another port in Phone settings.</translation>
    </message>
    <message>
        <source>Los teléfonos no pueden conectarse: la red </source>
        <translation>Phones cannot connect: the network </translation>
    </message>
    <message>
        <source> no es una dirección de este equipo.</source>
        <translation> is not an address of this computer.</translation>
    </message>
    <message>
        <source>Elige dónde escuchar en Ajustes de teléfonos.</source>
        <translation>Choose where to listen in Phone settings.</translation>
    </message>
    <message>
        <source>otro programa ya usa ese puerto, o la dirección elegida ya no es de este equipo</source>
        <translation>another program uses that port, or the chosen address is no longer this computer&apos;s</translation>
    </message>
    <message>
        <source>Los teléfonos no pueden conectarse: no se pudo abrir el puerto </source>
        <translation>Phones cannot connect: could not open port </translation>
    </message>
    <message>
        <source>Internet · </source>
        <translation>Internet · </translation>
    </message>
    <message>
        <source>Este equipo no está conectado a ninguna red: los teléfonos no pueden llegar.</source>
        <translation>This computer is not connected to any network: phones cannot reach it.</translation>
    </message>
    <message>
        <source>Conéctalo al Wi-Fi o a la red de la iglesia.</source>
        <translation>Connect it to the church&apos;s Wi-Fi or network.</translation>
    </message>
    <message>
        <source>Sin red: no hay dirección para los teléfonos.</source>
        <translation>No network: there is no address for phones.</translation>
    </message>
    <message>
        <source>Código: </source>
        <translation>Code: </translation>
    </message>
    <message>
        <source>Los teléfonos no están activos</source>
        <translation>Phones are not turned on</translation>
    </message>
    <message>
        <source>El código QR está en la sala hasta el primer subtítulo.</source>
        <translation>The QR code is on the hall screens until the first caption.</translation>
    </message>
    <message>
        <source>Quitar código de la sala</source>
        <translation>Take the code off the hall</translation>
    </message>
    <message>
        <source>Teléfonos: </source>
        <translation>Phones: </translation>
    </message>
    <message>
        <source> sin seguir ningún idioma</source>
        <translation> not following any language</translation>
    </message>
    <message>
        <source>Ajustes de teléfonos</source>
        <translation>Phone settings</translation>
    </message>
    <message>
        <source>Puerto</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Todas las redes de este equipo</source>
        <translation>All of this computer&apos;s networks</translation>
    </message>
    <message>
        <source>Escuchar en</source>
        <translation>Listen on</translation>
    </message>
    <message>
        <source>Ninguno: cualquiera en la red puede seguir</source>
        <translation>None: anyone on the network can follow</translation>
    </message>
    <message>
        <source>Código de acceso</source>
        <translation>Access code</translation>
    </message>
    <message>
        <source>Ninguna: la invitación no la nombra</source>
        <translation>None: the invitation does not name one</translation>
    </message>
    <message>
        <source>Red Wi-Fi en la invitación</source>
        <translation>Wi-Fi network on the invitation</translation>
    </message>
    <message>
        <source>No se muestra ninguna</source>
        <translation>None is shown</translation>
    </message>
    <message>
        <source>Su contraseña en la invitación</source>
        <translation>Its password on the invitation</translation>
    </message>
    <message>
        <source>Teléfonos como máximo</source>
        <translation>Most phones</translation>
    </message>
    <message>
        <source>No se pudo guardar la contraseña de la Wi-Fi: </source>
        <translation>The Wi-Fi password could not be saved: </translation>
    </message>
    <message>
        <source>Ajustes de teléfonos guardados.</source>
        <translation>Phone settings saved.</translation>
    </message>
    <message>
        <source>Comprobar otra vez</source>
        <translation>Check again</translation>
    </message>
    <message>
        <source>Comprobar todo antes del servicio</source>
        <translation>Check everything before the service</translation>
    </message>
    <message>
        <source>Escuchando el micrófono…</source>
        <translation>Listening to the microphone…</translation>
    </message>
    <message>
        <source>Comprobando…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>Ensayo con un archivo: el micrófono se comprueba al volver a él.</source>
        <translation>Rehearsing with a file: the microphone is checked once you go back to it.</translation>
    </message>
    <message>
        <source>Todo listo para el servicio.</source>
        <translation>All set for the service.</translation>
    </message>
    <message>
        <source>Puntos por resolver (en rojo): </source>
        <translation>Things to fix (in red): </translation>
    </message>
    <message>
        <source>Los componentes de audio y de conexión segura están instalados.</source>
        <translation>The audio and secure-connection components are installed.</translation>
    </message>
    <message>
        <source>Faltan componentes: </source>
        <translation>Missing components: </translation>
    </message>
    <message>
        <source>. Vuelve a instalar Lumora.</source>
        <translation>. Install Lumora again.</translation>
    </message>
    <message>
        <source>Solo hay un monitor. Conecta el proyector o la pantalla de sala y pulsa «Buscar monitores».</source>
        <translation>There is only one monitor. Connect the projector or the hall screen and press «Find monitors».</translation>
    </message>
    <message>
        <source>Las pantallas de sala están apagadas. Pulsa «Encender pantallas de sala».</source>
        <translation>The hall screens are off. Press «Turn hall screens on».</translation>
    </message>
    <message>
        <source>Las pantallas de sala están en otro monitor que el elegido. Apágalas y enciéndelas otra vez.</source>
        <translation>The hall screens are on another monitor than the one chosen. Turn them off and on again.</translation>
    </message>
    <message>
        <source>El servicio respondió con un error (HTTP </source>
        <translation>The service answered with an error (HTTP </translation>
    </message>
    <message>
        <source>). Espera un momento y comprueba otra vez.</source>
        <translation>). Wait a moment and check again.</translation>
    </message>
    <message>
        <source>El servicio de traducción responde (</source>
        <translation>The translation service answers (</translation>
    </message>
    <message>
        <source>La cuenta del servicio no tiene saldo o llegó a su límite.</source>
        <translation>The service account has no credit or reached its limit.</translation>
    </message>
    <message>
        <source>Llega sonido del micrófono: </source>
        <translation>Sound comes from the microphone: </translation>
    </message>
    <message>
        <source>No llega sonido de </source>
        <translation>No sound comes from </translation>
    </message>
    <message>
        <source>Habla cerca del micrófono; revisa el cable y el volumen de la consola.</source>
        <translation>Speak near the microphone; check the cable and the mixer&apos;s volume.</translation>
    </message>
    <message>
        <source>Ensayar con archivo...</source>
        <translation>Rehearse a file...</translation>
    </message>
    <message>
        <source>Iniciar traducción</source>
        <translation>Start translation</translation>
    </message>
    <message>
        <source>Nivel del micrófono</source>
        <translation>Microphone level</translation>
    </message>
    <message>
        <source>Traducción detenida.</source>
        <translation>Translation stopped.</translation>
    </message>
    <message>
        <source>Detener traducción</source>
        <translation>Stop translation</translation>
    </message>
    <message>
        <source>Elige la entrada de audio del predicador</source>
        <translation>Choose the preacher&apos;s audio input</translation>
    </message>
    <message>
        <source>Entrada de audio detenida: %1</source>
        <translation>Audio input stopped: %1</translation>
    </message>
    <message>
        <source>El micrófono volvió: </source>
        <translation>The microphone is back: </translation>
    </message>
    <message>
        <source>. La traducción sigue.</source>
        <translation>. Translation goes on.</translation>
    </message>
    <message>
        <source>Archivo terminado.</source>
        <translation>File finished.</translation>
    </message>
    <message>
        <source>El micrófono ya no está conectado</source>
        <translation>The microphone is no longer connected</translation>
    </message>
    <message>
        <source>No se encontró ningún micrófono o entrada de audio.</source>
        <translation>No microphone or audio input was found.</translation>
    </message>
    <message>
        <source>Usando archivo: </source>
        <translation>Using file: </translation>
    </message>
    <message>
        <source> (clic para volver al micrófono)</source>
        <translation> (click to go back to the microphone)</translation>
    </message>
    <message>
        <source>Vuelve al micrófono.</source>
        <translation>Back to the microphone.</translation>
    </message>
    <message>
        <source>Archivo listo. Pulsa Iniciar traducción: el audio del archivo entra como si fuera el micrófono, sin bocinas.</source>
        <translation>File ready. Press Start translation: the file&apos;s audio goes in as if it were the microphone, no speakers needed.</translation>
    </message>
    <message>
        <source>Sin color</source>
        <translation>No color</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>Imagen de fondo</source>
        <translation>Background image</translation>
    </message>
    <message>
        <source>Imágenes (*.png *.jpg *.jpeg *.bmp *.webp)</source>
        <translation>Images (*.png *.jpg *.jpeg *.bmp *.webp)</translation>
    </message>
    <message>
        <source>Negrita</source>
        <translation>Bold</translation>
    </message>
    <message>
        <source>Sombra</source>
        <translation>Shadow</translation>
    </message>
    <message>
        <source>Izquierda</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Centrado</source>
        <translation>Centered</translation>
    </message>
    <message>
        <source>Centro</source>
        <translation>Center</translation>
    </message>
    <message>
        <source>Abajo</source>
        <translation>Bottom</translation>
    </message>
    <message>
        <source>Seguido</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>Un renglón por frase</source>
        <translation>One line per sentence</translation>
    </message>
    <message>
        <source>Renglón en blanco entre frases</source>
        <translation>Blank line between phrases</translation>
    </message>
    <message>
        <source>Elegir imagen de fondo...</source>
        <translation>Choose background image...</translation>
    </message>
    <message>
        <source>Quitar imagen</source>
        <translation>Remove image</translation>
    </message>
    <message>
        <source>Ninguno</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Muestra un segundo idioma en la otra mitad de la pantalla de sala (se traduce también).</source>
        <translation>Shows a second language in the other half of the hall screen (it is translated too).</translation>
    </message>
    <message>
        <source>Arriba</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>Probar con frases de muestra</source>
        <translation>Try with sample sentences</translation>
    </message>
    <message>
        <source>Limpiar pantallas</source>
        <translation>Clear screens</translation>
    </message>
    <message>
        <source>Tipografía</source>
        <translation>Typeface</translation>
    </message>
    <message>
        <source>Letra</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Alineación</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Color del texto</source>
        <translation>Text color</translation>
    </message>
    <message>
        <source>Frases anteriores</source>
        <translation>Previous sentences</translation>
    </message>
    <message>
        <source>Caja detrás del texto</source>
        <translation>Box behind the text</translation>
    </message>
    <message>
        <source>Fondo de pantalla</source>
        <translation>Screen background</translation>
    </message>
    <message>
        <source>Posición</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Margen</source>
        <translation>Margin</translation>
    </message>
    <message>
        <source>Frases</source>
        <translation>Sentences</translation>
    </message>
    <message>
        <source>Limpiar tras silencio</source>
        <translation>Clear after silence</translation>
    </message>
    <message>
        <source>Opacidad de la imagen</source>
        <translation>Image opacity</translation>
    </message>
    <message>
        <source>Segundo idioma</source>
        <translation>Second language</translation>
    </message>
    <message>
        <source>Su color</source>
        <translation>Its colour</translation>
    </message>
    <message>
        <source>Prueba</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>No se pudo abrir la imagen de fondo: </source>
        <translation>The background picture could not be opened: </translation>
    </message>
    <message>
        <source> frases</source>
        <translation> sentences</translation>
    </message>
    <message>
        <source>Exportado en </source>
        <translation>Exported to </translation>
    </message>
    <message>
        <source>El registro nombra más idiomas de los que tiene un servicio; se exportaron los primeros </source>
        <translation>The record names more languages than a service has; exported are the first </translation>
    </message>
    <message>
        <source> quedaron fuera).</source>
        <translation> were left out).</translation>
    </message>
    <message>
        <source>No se pudo leer el registro de la sesión</source>
        <translation>The session record could not be read</translation>
    </message>
    <message>
        <source>No se pudo escribir la exportación</source>
        <translation>The export could not be written</translation>
    </message>
    <message>
        <source>Transcripciones</source>
        <translation>Transcripts</translation>
    </message>
    <message>
        <source>Servicios guardados (el más reciente arriba):</source>
        <translation>Kept services (the newest first):</translation>
    </message>
    <message>
        <source>leyendo…</source>
        <translation>reading…</translation>
    </message>
    <message>
        <source>Texto frase por frase, todos los idiomas</source>
        <translation>Text sentence by sentence, every language</translation>
    </message>
    <message>
        <source>Texto un idioma tras otro</source>
        <translation>Text one language after another</translation>
    </message>
    <message>
        <source>Exportar texto y subtítulos</source>
        <translation>Export text and subtitles</translation>
    </message>
    <message>
        <source>Escribe el texto y un archivo SRT y WebVTT por idioma en una carpeta junto al registro.</source>
        <translation>Writes the text and an SRT and a WebVTT file per language into a folder beside the record.</translation>
    </message>
    <message>
        <source>Abrir carpeta</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>Guardar un registro de cada servicio</source>
        <translation>Keep a record of every service</translation>
    </message>
    <message>
        <source>nunca</source>
        <translation>never</translation>
    </message>
    <message>
        <source> días</source>
        <translation> days</translation>
    </message>
    <message>
        <source>Carpeta: </source>
        <translation>Folder: </translation>
    </message>
    <message>
        <source>Elige un servicio de la lista</source>
        <translation>Choose a service from the list</translation>
    </message>
    <message>
        <source>Exportando…</source>
        <translation>Exporting…</translation>
    </message>
    <message>
        <source>Ensayo terminado: la traducción se detuvo</source>
        <translation>Rehearsal finished: the translation stopped</translation>
    </message>
    <message>
        <source>Deshacer</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>No hay ninguna traducción en curso: las correcciones ya no se envían</source>
        <translation>No translation is running: corrections are no longer sent</translation>
    </message>
    <message>
        <source>Retirado</source>
        <translation>Taken back</translation>
    </message>
    <message>
        <source>Subtítulo de vuelta en la sala, los teléfonos, internet y el registro.</source>
        <translation>Caption back on the hall screens, the phones, the internet and the record.</translation>
    </message>
    <message>
        <source>Añadir al glosario: «%1»</source>
        <translation>Add to the glossary: «%1»</translation>
    </message>
    <message>
        <source>Para la próxima vez:</source>
        <translation>For next time:</translation>
    </message>
    <message>
        <source>Quitado del glosario: </source>
        <translation>Taken out of the glossary: </translation>
    </message>
    <message>
        <source>solo este equipo</source>
        <translation>this computer only</translation>
    </message>
    <message>
        <source>como está en los ajustes</source>
        <translation>as the settings have it</translation>
    </message>
    <message>
        <source>Un teléfono, o los de un mismo router, no abren más conexiones que estas</source>
        <translation>A phone, or the phones behind one router, open no more connections than this</translation>
    </message>
    <message>
        <source>Conexiones por dirección</source>
        <translation>Connections per address</translation>
    </message>
    <message>
        <source>Software libre bajo la licencia GNU GPL, versión 3 o posterior.</source>
        <translation>Free software under the GNU GPL, version 3 or later.</translation>
    </message>
    <message>
        <source>no disponible en esta versión</source>
        <translation>not available in this build</translation>
    </message>
    <message>
        <source>La publicación por internet (clúster NATS) no está disponible en esta versión de Lumora: los subtítulos llegan a la sala, a los teléfonos y a la transmisión, pero no a internet.</source>
        <translation>Publishing to the internet (the NATS cluster) is not available in this build of Lumora: the captions reach the hall, the phones and the livestream, but not the internet.</translation>
    </message>
    <message>
        <source>(esta pantalla)</source>
        <translation>(this screen)</translation>
    </message>
    <message>
        <source>Esc, F o doble clic: apagar la pantalla de sala y volver a Lumora</source>
        <translation>Esc, F or double click: turn the hall screen off and return to Lumora</translation>
    </message>
    <message>
        <source>Pantallas de sala encendidas en esta pantalla: Esc, F o doble clic las apaga.</source>
        <translation>Hall screens on, on this screen: Esc, F or double click turns them off.</translation>
    </message>
    <message>
        <source>Pantallas de sala encendidas en el monitor </source>
        <translation>Hall screens on, on monitor </translation>
    </message>
    <message>
        <source>El código QR está en la vista previa; se verá en la sala al encender las pantallas de sala, hasta el primer subtítulo.</source>
        <translation>The QR code is in the preview; the hall will show it once the hall screens are on, until the first caption.</translation>
    </message>
    <message>
        <source>Guardar en…</source>
        <translation>Save to…</translation>
    </message>
    <message>
        <source>Guardar la exportación en</source>
        <translation>Save the export in</translation>
    </message>
    <message>
        <source>vacío: nada que exportar</source>
        <translation>empty: nothing to export</translation>
    </message>
    <message>
        <source>Exporta y copia los archivos a una carpeta que elijas, como una memoria USB.</source>
        <translation>Exports and copies the files to a folder you choose, such as a USB stick.</translation>
    </message>
    <message>
        <source>al cabo de </source>
        <translation>after </translation>
    </message>
    <message>
        <source> día</source>
        <translation> day</translation>
    </message>
    <message>
        <source>Borrar cada registro:</source>
        <translation>Delete each record:</translation>
    </message>
    <message>
        <source>«%1» para la sala: ¿quisiste decir «%2»?</source>
        <translation>«%1» for the hall: did you mean «%2»?</translation>
    </message>
    <message>
        <source>Llega sonido del micrófono otra vez.</source>
        <translation>Sound from the microphone is coming in again.</translation>
    </message>
    <message>
        <source>clic para volver al micrófono</source>
        <translation>click to go back to the microphone</translation>
    </message>
    <message>
        <source>el micrófono dejó de enviar sonido; revisa que siga conectado</source>
        <translation>the microphone stopped sending sound; check that it is still connected</translation>
    </message>
    <message>
        <source>El servicio rechazó la clave.</source>
        <translation>The service refused the API key.</translation>
    </message>
    <message>
        <source>Falta la clave de OpenAI: escríbela arriba y pulsa «Guardar clave» antes de iniciar.</source>
        <translation>The API key is missing: type it above and press «Save key» before starting.</translation>
    </message>
    <message>
        <source>¿Cómo se consigue?</source>
        <translation>How do I get one?</translation>
    </message>
    <message>
        <source>Abre la guía del operador donde explica cómo conseguir una clave</source>
        <translation>Opens the operator&apos;s guide where it explains how to get a key</translation>
    </message>
    <message>
        <source>No se encuentra la guía del operador: %1</source>
        <translation>The operator&apos;s guide is not where it should be: %1</translation>
    </message>
    <message>
        <source>No se pudo abrir la guía del operador: %1</source>
        <translation>The operator&apos;s guide could not be opened: %1</translation>
    </message>
    <message>
        <source>La guía del operador se abre en «Cómo conseguirla».</source>
        <translation>The operator&apos;s guide opens at «How to get one».</translation>
    </message>
    <message>
        <source>El estacionamiento B está cerrado.</source>
        <translation>Parking lot B is closed.</translation>
    </message>
    <message>
        <source>Escribe la clave primero</source>
        <translation>Type the API key first</translation>
    </message>
    <message>
        <source>Clave guardada.</source>
        <translation>API key saved.</translation>
    </message>
    <message>
        <source>Escribe tu clave de OpenAI</source>
        <translation>Type your OpenAI API key</translation>
    </message>
    <message>
        <source>Probando la clave...</source>
        <translation>Testing the API key...</translation>
    </message>
    <message>
        <source>Clave válida.</source>
        <translation>API key is valid.</translation>
    </message>
    <message>
        <source>Clave no válida.</source>
        <translation>Invalid API key.</translation>
    </message>
    <message>
        <source>Clave o permisos no válidos.</source>
        <translation>Invalid API key or permissions.</translation>
    </message>
    <message>
        <source>Falta la clave de OpenAI</source>
        <translation>Enter your API key</translation>
    </message>
    <message>
        <source>Falta la clave. Escríbela y pulsa «Guardar clave».</source>
        <translation>The API key is missing. Type it and press «Save key».</translation>
    </message>
    <message>
        <source>La clave se comprueba cuando el servicio responda.</source>
        <translation>The API key is checked once the service answers.</translation>
    </message>
    <message>
        <source>falta la biblioteca del cliente</source>
        <translation>the client library is missing</translation>
    </message>
    <message>
        <source>Falta la biblioteca del cliente NATS: los subtítulos no llegan a internet. Instala el paquete %1 y vuelve a iniciar.</source>
        <translation>The NATS client library is missing: the captions do not reach the internet. Install the package %1 and start again.</translation>
    </message>
    <message>
        <source>Sin código QR: falta su biblioteca; instala el paquete %1.</source>
        <translation>No QR code: its library is missing; install the package %1.</translation>
    </message>
    <message>
        <source>Falta la biblioteca del almacén de claves: no se puede leer ni guardar la clave de OpenAI. Instala el paquete %1.</source>
        <translation>The key store&apos;s library is missing: the OpenAI key cannot be read or saved. Install the package %1.</translation>
    </message>
    <message>
        <source>Doble clic, F2 o Intro: corregir la traducción (Intro la envía a todas partes). Mayús+F2: corregir el original, que se traduce otra vez. Supr: retirarlo de la sala, los teléfonos e internet.</source>
        <translation>Double-click, F2 or Enter: correct the translation (Enter sends it everywhere). Shift+F2: correct the original, which is translated again. Delete: take it back from the hall, the phones and the internet.</translation>
    </message>
    <message>
        <source>CORREGIR · los últimos subtítulos</source>
        <translation>CORRECT · the last captions</translation>
    </message>
    <message>
        <source>Corregir el original</source>
        <translation>Correct the original</translation>
    </message>
    <message>
        <source>Lo que se oyó, del subtítulo elegido; se traduce otra vez</source>
        <translation>What was heard, of the chosen caption; it is translated again</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Vuelven la salud y los teléfonos</source>
        <translation>The health lines and the phones come back</translation>
    </message>
    <message>
        <source>Escribir una frase (un aviso) en el idioma del predicador:</source>
        <translation>Type a sentence (a notice) in the preacher&apos;s language:</translation>
    </message>
    <message>
        <source>Un subtítulo vacío no se envía: para quitarlo, Supr lo retira.</source>
        <translation>An empty caption is not sent: to remove it, Delete takes it back.</translation>
    </message>
    <message>
        <source>Ese subtítulo ya no está en la traducción en curso: la corrección no se envió.</source>
        <translation>That caption is no longer in the translation under way: the correction was not sent.</translation>
    </message>
</context>
</TS>
