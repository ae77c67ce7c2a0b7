#!/usr/bin/python3
"""Beyond one room with the real program: a three-server NATS cluster on 127.0.0.1 (TLS with the test CA,
JetStream), the program publishing a run of the speech file to its first server, the listener page served
as plain files by another web server and opened in a headless Chromium that follows the second server
over secure WebSocket with the read-only account, and a C client reading the stream on the third: each
gets every caption of its language in spoken order.
Usage: e2e_internet.py LUMORA STORE_KEY SERVICE FIXTURES ARTIFACTS CLUSTER_TOOL PAGE_DIR"""
import json
import os
import subprocess
import sys
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

lumora, store_key, service_script, fixtures, artifacts, cluster_tool, page_dir = sys.argv[1:8]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from program_rig import SAID as said, Rig, free_port, wait_for as waited  # noqa: E402

rig = Rig("lumora-internet-")
home, env, started, log, fail, wait_for = rig.home, rig.env, rig.started, rig.log, rig.fail, rig.wait

cluster = subprocess.Popen([cluster_tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                           env=dict(env, LUMORA_FIXTURES=fixtures))
started.append(cluster)


def end_cluster():
    """Its end stops the servers it started."""
    if cluster.poll() is None:
        cluster.stdin.close()
        cluster.wait(10)


rig.before_stop.append(end_cluster)
servers = json.loads(cluster.stdout.readline())


def ask(command):
    cluster.stdin.write(command + "\n")
    cluster.stdin.flush()
    return cluster.stdout.readline().strip()


port = rig.start_service(service_script, fixtures, said)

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

wait_for(lambda: "UI: Archivo terminado." in log(), 90, "the end of the file")


def spki(pem):
    """The test server certificate's public key hash, for Chromium to trust that one certificate."""
    key = subprocess.run(["openssl", "x509", "-in", pem, "-pubkey", "-noout"], capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, capture_output=True).stdout
    return subprocess.run(["base64"], input=digest, capture_output=True).stdout.decode().strip()


phone = rig.phone("es", arguments=["--ignore-certificate-errors-spki-list=" + spki(fixtures + "/tls/server.pem")])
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
rig.stop_all()
if not any(l.startswith("Internet: publicando en ") for l in lines):
    fail("publishing was not logged")
print("1 passed, 0 failed")
