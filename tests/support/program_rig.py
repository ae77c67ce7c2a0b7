"""What the scripts that run the real program share: a private home for its settings and log, the
processes started (stopped in reverse order, by their own handles), the local test service with a
scripted sermon, headless Chromium phones, the program's log lines, waiting and failing."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

# The sermon the local service hears, sentence by sentence.
SAID = ["Hoy vamos a hablar del amor de Dios por nosotros.",
        "Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito.",
        "Para que todo aquel que en él cree no se pierda.",
        "Mas tenga vida eterna."]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Rig:
    def __init__(self, prefix):
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.home + "/config", XDG_DATA_HOME=self.home + "/data",
                        LANG="es_ES.UTF-8")
        self.log_path = self.home + "/data/VeloraArvel/NorvaSuite/Lumora.log"
        self.started = []
        self.browsers = []
        self.before_stop = []  # called first, for processes that end more gently than by a signal

    def fail(self, message):
        print("FAIL: " + message, flush=True)
        for browser in self.browsers:
            for entry in browser.get_log("browser"):
                print("browser: " + entry["message"], flush=True)
        self.stop_all()
        sys.exit(1)

    def wait(self, test, seconds, what):
        if not wait_for(test, seconds, 0.2):
            self.fail("timed out waiting for " + what)

    def start_service(self, service_script, fixtures, said):
        """The local test service, which hears the sentences said once its session is up; returns its port."""
        service = subprocess.Popen(["/usr/bin/python3", service_script, "--cert", fixtures + "/tls/server.pem",
                                    "--key", fixtures + "/tls/server.key"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        self.started.append(service)
        port = json.loads(service.stdout.readline())["port"]
        script = [json.dumps({"type": "conversation.item.input_audio_transcription.delta", "delta": s + " "})
                  for s in said]
        service.stdin.write(json.dumps({"cmd": "set", "after_session": script}) + "\n")
        service.stdin.flush()
        return port

    def phone(self, locale, width=390, height=844, arguments=()):
        """A headless Chromium as a phone of that size and language, its console kept for failures."""
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service as DriverService
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--lang=" + locale,
                         "--user-data-dir=%s/chromium-%d" % (self.home, len(self.browsers)),
                         "--window-size=%d,%d" % (width, height)] + list(arguments):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"intl.accept_languages": locale})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        browser = webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)
        self.browsers.append(browser)
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": width, "height": height, "deviceScaleFactor": 2 if width < 800 else 1,
                                 "mobile": width < 800})
        return browser

    def stop_all(self):
        for browser in self.browsers:
            browser.quit()
        self.browsers = []
        for stop in self.before_stop:
            stop()
        self.before_stop = []
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()

    def start_program(self, lumora, store_key, settings, fixtures, display_number):
        """Writes the settings, stores the test key, and starts the real program under an Xvfb display of its
        own with the automatic test on the speech fixture; returns the display, or None when the key could
        not be stored."""
        os.makedirs(self.home + "/config/VeloraArvel", exist_ok=True)
        with open(self.home + "/config/VeloraArvel/NorvaSuite.conf", "w") as f:
            f.write(settings)
        if subprocess.call([store_key, "NorvaSuite/openai", "sk-e2e-prueba"], env=self.env) != 0:
            return None
        display = ":%d" % display_number
        self.started.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x950x24", "-nolisten", "tcp"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        env = dict(self.env, DISPLAY=display, QT_QPA_PLATFORM="xcb", LUMORA_TEST_FILE=fixtures + "/speech.wav")
        env.pop("LUMORA_TEST_MODE", None)
        self.started.append(subprocess.Popen([lumora], env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        return display

    def start_hub(self, hub_rig, *arguments):
        """lumora_hub_rig with its arguments; returns the process, the phones' address and a function that
        sends it commands, each of which must be answered "ok"."""
        hub = subprocess.Popen([hub_rig] + list(arguments), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               env=dict(self.env, QT_QPA_PLATFORM="offscreen"))
        self.started.append(hub)
        base = "http://127.0.0.1:%d" % json.loads(hub.stdout.readline())["port"]

        def do(*commands):
            for command in commands:
                hub.stdin.write(command + "\n")
                hub.stdin.flush()
                if hub.stdout.readline().strip() != "ok":
                    self.fail("the hub refused %r" % command)
        return hub, base, do

    def log(self):
        """The program's log lines without their time stamps."""
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [line.rstrip("\n")[25:] for line in f]
        except OSError:
            return []


def wait_for(test, seconds, step=0.05):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if test():
            return True
        time.sleep(step)
    return False


def spki(pem):
    """A certificate's public key hash, for Chromium to trust that one certificate."""
    key = subprocess.run(["openssl", "x509", "-in", pem, "-pubkey", "-noout"], capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, capture_output=True).stdout
    return subprocess.run(["base64"], input=digest, capture_output=True).stdout.decode().strip()


def listener_view(browser):
    """Where what a listener reads stands on the phone's screen: the state bar, the download, the newest caption
    (each box's top and bottom, None when not shown), the way to the newest, and the captions shown."""
    return browser.execute_script(
        "const $ = id => document.getElementById(id);"
        "const box = e => { if (!e || e.hidden) return null; const r = e.getBoundingClientRect();"
        "  return {top: r.top, bottom: r.bottom}; };"
        "const lines = Array.from(document.querySelectorAll('#captions p[data-n]'))"
        "  .filter(p => p.getClientRects().length > 0);"
        "return {height: innerHeight, header: $('top').getBoundingClientRect().bottom, bar: box($('stateBar')),"
        " download: box($('download')), newest: box(document.querySelector('#captions p.newest')),"
        " newer: !$('newer').hidden, notice: $('notice').hidden ? '' : $('notice').innerText,"
        " state: $('connectionText').innerText, captions: lines.map(p => p.innerText)};")


def take_download(browser, folder):
    """What the page's download button saves, as the browser saves it into an empty folder: {"name", "text"},
    or None when nothing came."""
    import shutil
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    browser.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    browser.execute_script("document.getElementById('download').click()")

    def saved():
        names = [n for n in os.listdir(folder) if not n.endswith(".crdownload")]
        return names[0] if names else None
    if not wait_for(saved, 10, 0.1):
        return None
    with open(os.path.join(folder, saved()), encoding="utf-8") as f:
        return {"name": saved(), "text": f.read()}
