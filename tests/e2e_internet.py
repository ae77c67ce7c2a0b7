#!/usr/bin/python3
"""Beyond one room with the real program: a three-server NATS cluster on 127.0.0.1 (TLS with the test CA,
JetStream), the program publishing a run of the speech file to its first server, a C client reading the
stream on the third, and the listener page served as plain files by another web server and opened in
headless Chromium over secure WebSocket with the read-only account: each gets every caption of its
language in spoken order. The page is opened on a surviving server just after one server of the three
was killed, and a second one while a single server is left (the stream cannot serve): it keeps trying,
says so, and gets the captions once a second server is back.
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
from program_rig import SAID as said, Rig, free_port, spki, wait_for as waited  # noqa: E402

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




english = json.loads(ask("read 2 lumora.captions.*.english"))
if english != [0, 1, 2, 3]:
    fail("the C client on the third server read %r" % english)

# A server that holds a copy of the stream but does not lead it goes: the stream stays whole and readable
# through the two left, but a listener's consumer may be placed on the one gone and never answer.
leader = int(ask("leader 1"))
if leader < 0:
    fail("no server leads the stream")
killed = (leader + 1) % 3
if ask("stop %d" % killed) != "ok":
    fail("could not stop a server")
survivors = [i for i in range(3) if i != killed]
trusted = "--ignore-certificate-errors-spki-list=" + spki(fixtures + "/tls/server.pem")
expected = ["PO: " + s for s in said]


def open_page(server):
    phone = rig.phone("es", arguments=[trusted])
    query = urllib.parse.urlencode({"nats": servers["websockets"][server], "user": "listener",
                                    "pass": "listener-test-secret", "lang": "pt"})
    phone.get("http://127.0.0.1:%d/index.html?%s" % (web, query))
    return phone


def shown(phone):
    return [p.text for p in phone.find_elements(By.CSS_SELECTOR, "#captions p:not(.waiting)")]


phone = open_page(survivors[0])
wait_for(lambda: len(phone.find_elements(By.CSS_SELECTOR, "#language option")) == 3, 30, "the run's languages")
if Select(phone.find_element(By.ID, "language")).first_selected_option.get_attribute("value") != "Portuguese":
    fail("lang=pt did not choose Portuguese")
if not waited(lambda: shown(phone) == expected, 30, 0.2):
    fail("the internet page on a surviving server shows %r" % shown(phone))
phone.save_screenshot(artifacts + "/phone-internet-390x844.png")

# One server left: the stream cannot serve; the page keeps trying and says it is connecting.
if ask("stop %d" % survivors[0]) != "ok":
    fail("could not stop a second server")
alone = open_page(survivors[1])
state = lambda: alone.find_element(By.ID, "connectionText").text  # noqa
if not waited(lambda: state() == "Conectando…", 15, 0.2):
    fail("the page with the stream unable to serve says %r" % state())
if waited(lambda: shown(alone), 10, 0.5):
    fail("captions from a stream that cannot serve: %r" % shown(alone))
if ask("start %d" % survivors[0]) != "ok":
    fail("could not start a server again")
if not waited(lambda: shown(alone) == expected, 60, 0.2):
    fail("the page that waited shows %r once the stream could serve again" % shown(alone))
if shown(phone) != expected:
    fail("the first page shows %r after the outage" % shown(phone))

lines = log()
rig.stop_all()
if not any(l.startswith("Internet: publicando en ") for l in lines):
    fail("publishing was not logged")
print("1 passed, 0 failed")
