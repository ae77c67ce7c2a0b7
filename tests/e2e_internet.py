#!/usr/bin/python3
"""Beyond one room with the real program: a three-server NATS cluster on 127.0.0.1 (TLS with the test CA,
JetStream), the program publishing a run of the speech file to its first server, the listener page served
as plain files by another web server and opened in a headless Chromium that follows the second server
over secure WebSocket with the read-only account, and a C client reading the stream on the third: each
gets every caption of its language in spoken order.
Usage: e2e_internet.py LUMORA STORE_KEY SERVICE FIXTURES ARTIFACTS CLUSTER_TOOL PAGE_DIR"""
import json
import os
import socket
import subprocess
import sys
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

lumora, store_key, service_script, fixtures, artifacts, cluster_tool, page_dir = sys.argv[1:8]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from program_rig import Rig, wait_for as waited  # noqa: E402

rig = Rig("lumora-internet-")
home, env, started, stop_all, log = rig.home, rig.env, rig.started, rig.stop_all, rig.log
browsers = []


def finish():
    for browser in browsers:
        browser.quit()
    if cluster.poll() is None:  # its end stops the servers it started
        cluster.stdin.close()
        cluster.wait(10)
    stop_all()


def fail(message):
    print("FAIL: " + message, flush=True)
    for browser in browsers:
        for entry in browser.get_log("browser"):
            print("browser: " + entry["message"], flush=True)
    finish()
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


cluster = subprocess.Popen([cluster_tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                           env=dict(env, LUMORA_FIXTURES=fixtures))
started.append(cluster)
servers = json.loads(cluster.stdout.readline())


def ask(command):
    cluster.stdin.write(command + "\n")
    cluster.stdin.flush()
    return cluster.stdout.readline().strip()


said = ["Hoy vamos a hablar del amor de Dios por nosotros.",
        "Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito.",
        "Para que todo aquel que en él cree no se pierda.",
        "Mas tenga vida eterna."]
service = subprocess.Popen(["/usr/bin/python3", service_script, "--cert", fixtures + "/tls/server.pem",
                            "--key", fixtures + "/tls/server.key"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
started.append(service)
port = json.loads(service.stdout.readline())["port"]
script = [json.dumps({"type": "conversation.item.input_audio_transcription.delta", "delta": s + " "}) for s in said]
service.stdin.write(json.dumps({"cmd": "set", "after_session": script}) + "\n")
service.stdin.flush()

if subprocess.call([store_key, "NorvaSuite/nats", "publisher-test-secret"], env=env) != 0:
    fail("could not store the cluster's password")
display = rig.start_program(lumora, store_key,
                            "[General]\napi_host=127.0.0.1:%d\napi_ca=%s\nspeaks=es\ntarget=English\n"
                            "also_translate=Portuguese\nnats_servers=\"%s\"\nnats_ca=%s\nnats_user=publisher\n"
                            % (port, fixtures + "/tls/ca.pem", servers["urls"][0], servers["ca"]),
                            fixtures, 40 + os.getpid() % 50)
if not display:
    fail("could not store the key")

# The page as plain files from another web server, as a church's website would serve it.
web = free_port()
started.append(subprocess.Popen(["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", str(web),
                                 "--directory", page_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

wait_for = lambda test, seconds, what: waited(test, seconds, 0.2) or fail("timed out waiting for " + what)  # noqa
wait_for(lambda: "UI: Archivo terminado." in log(), 90, "the end of the file")


def spki(pem):
    """The test server certificate's public key hash, for Chromium to trust that one certificate."""
    key = subprocess.run(["openssl", "x509", "-in", pem, "-pubkey", "-noout"], capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, capture_output=True).stdout
    return subprocess.run(["base64"], input=digest, capture_output=True).stdout.decode().strip()


options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--lang=es", "--window-size=390,844",
                 "--user-data-dir=%s/chromium" % home,
                 "--ignore-certificate-errors-spki-list=" + spki(fixtures + "/tls/server.pem")]:
    options.add_argument(argument)
options.add_experimental_option("prefs", {"intl.accept_languages": "es"})
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
phone = webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)
browsers.append(phone)
phone.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
query = urllib.parse.urlencode({"nats": servers["websockets"][1], "user": "listener",
                                "pass": "listener-test-secret", "lang": "pt"})
phone.get("http://127.0.0.1:%d/index.html?%s" % (web, query))
wait_for(lambda: len(phone.find_elements(By.CSS_SELECTOR, "#language option")) == 3, 30, "the run's languages")
if Select(phone.find_element(By.ID, "language")).first_selected_option.get_attribute("value") != "Portuguese":
    fail("lang=pt did not choose Portuguese")
expected = ["PO: " + s for s in said]
shown = lambda: [p.text for p in phone.find_elements(By.CSS_SELECTOR, "#captions p:not(.waiting)")]  # noqa
if not waited(lambda: shown() == expected, 30, 0.2):
    fail("the internet page shows %r" % shown())
phone.save_screenshot(artifacts + "/phone-internet-390x844.png")

english = json.loads(ask("read 2 lumora.captions.*.english"))
if english != [0, 1, 2, 3]:
    fail("the C client on the third server read %r" % english)
lines = log()
finish()
if not any(l.startswith("Internet: publicando en ") for l in lines):
    fail("publishing was not logged")
print("1 passed, 0 failed")
