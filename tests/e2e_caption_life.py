#!/usr/bin/python3
"""A caption's life as listeners see it, in headless Chromium: the run hub with the operator's corrections
panel (lumora_hub_rig), the phones' server on 127.0.0.1 and a three-server NATS cluster. Phones opened
before the run say the service will begin soon and get the captions once it starts, without a reload; a
correction made in the panel replaces the caption on the phone, the overlay and the internet page; a
retraction removes it and its undo puts it back in place; the pause and the hidden captions say so (the overlay hides); the end says the
service has ended, and its download holds the corrected text; once the program closes, the page stays
quietly ended. Screenshots in Spanish and English, small and
large, go to ARTIFACTS.
Usage: e2e_caption_life.py HUB_RIG CLUSTER_TOOL PAGE_DIR FIXTURES ARTIFACTS"""
import json
import os
import subprocess
import sys
import time
import urllib.parse

hub_rig, cluster_tool, page_dir, fixtures, artifacts = sys.argv[1:6]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from program_rig import Rig, free_port, spki, take_download, wait_for as waited  # noqa: E402

rig = Rig("lumora-caption-life-")
home, env, started, fail, wait_for = rig.home, rig.env, rig.started, rig.fail, rig.wait

cluster = subprocess.Popen([cluster_tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                           env=dict(env, LUMORA_FIXTURES=fixtures))
started.append(cluster)
rig.before_stop.append(lambda: cluster.poll() is None and (cluster.stdin.close(), cluster.wait(10)))
servers = json.loads(cluster.stdout.readline())

hub, base, do = rig.start_hub(hub_rig, home + "/records", servers["urls"][0], servers["ca"], "publisher-test-secret")


web = free_port()
started.append(subprocess.Popen(["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", str(web),
                                 "--directory", page_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))




def page(browser):
    """What a listener sees, read in the page in one go: the state, the notice, the captions, the download."""
    return browser.execute_script(
        "const $ = id => document.getElementById(id);"
        "return {state: $('connectionText').innerText, notice: $('notice').hidden ? '' : $('notice').innerText,"
        " captions: $('captions').hidden ? null :"
        "   Array.from(document.querySelectorAll('#captions p[data-n]'), p => p.innerText),"
        " download: !$('download').hidden};")


def expect(browser, what, test, seconds=20):
    if not waited(lambda: test(page(browser)), seconds, 0.2):
        fail("%s: the page shows %r" % (what, page(browser)))


def overlay_lines():
    return overlay.execute_script(
        "return document.getElementById('lines').hidden ? null :"
        " Array.from(document.querySelectorAll('#lines p'), p => p.innerText)")


# Before the run: the phones say the service will begin soon, in their own language.
spanish = rig.phone("es")
spanish.get(base + "/?lang=English")
english = rig.phone("en-US")
english.get(base + "/?lang=Portuguese")
wide = rig.phone("es", 1280, 800)
wide.get(base + "/?lang=English")
expect(spanish, "before the run", lambda p: p["notice"] == "El servicio empezará pronto")
expect(english, "before the run", lambda p: p["notice"] == "The service will begin soon")
spanish.save_screenshot(artifacts + "/phone-before-es-390x844.png")
english.save_screenshot(artifacts + "/phone-before-en-390x844.png")

# The run starts: the same pages get its languages and captions by themselves; the internet page follows
# the cluster, on another server than the one the hub publishes to.
do("start")
internet = rig.phone("es", arguments=["--ignore-certificate-errors-spki-list=" + spki(fixtures + "/tls/server.pem")])
internet.get("http://127.0.0.1:%d/index.html?%s" % (web, urllib.parse.urlencode(
    {"nats": servers["websockets"][2], "user": "listener", "pass": "listener-test-secret", "lang": "en"})))
heard = ["Bienvenidos a todos.", "Hoy leemos el Salmo 23.", "El Señor es mi pastor.", "Nada me faltará."]
english_text = ["Welcome, everyone.", "Today we read Psalm 23.", "The Lord is my shepherd.", "I shall not want."]
portuguese = ["Bem-vindos a todos.", "Hoje lemos o Salmo 23.", "O Senhor é o meu pastor.", "Nada me faltará."]
for n in range(4):
    do("accept %d %s" % (n, heard[n]), "show %d English %s" % (n, english_text[n]),
       "show %d Portuguese %s" % (n, portuguese[n]))
overlay = rig.phone("es", 1280, 720)
overlay.get(base + "/overlay?lang=en")
expect(spanish, "the run", lambda p: p["captions"] == english_text and p["state"] == "En vivo" and not p["notice"])
expect(english, "the run", lambda p: p["captions"] == portuguese and p["state"] == "Live")
expect(internet, "the internet page in the run", lambda p: p["captions"] == english_text)
if not waited(lambda: overlay_lines() == english_text[2:], 15, 0.2):
    fail("the overlay shows %r" % overlay_lines())
spanish.save_screenshot(artifacts + "/phone-live-es-390x844.png")
english.save_screenshot(artifacts + "/phone-live-en-390x844.png")

# The operator corrects the newest caption in the panel, then takes the one before it back.
do("edit 3 1 I lack nothing.")
corrected = english_text[:3] + ["I lack nothing."]
for browser, where in [(spanish, "the phone"), (wide, "the wide phone"), (internet, "the internet page")]:
    expect(browser, where + " after a correction", lambda p: p["captions"] == corrected)
if not waited(lambda: overlay_lines() == corrected[2:], 15, 0.2):
    fail("the overlay after a correction shows %r" % overlay_lines())
do("delete 2")
kept = english_text[:2] + ["I lack nothing."]
for browser, where in [(spanish, "the phone"), (internet, "the internet page")]:
    expect(browser, where + " after a retraction", lambda p: p["captions"] == kept)
expect(english, "another language after a retraction", lambda p: p["captions"] == portuguese[:2] + portuguese[3:])
if not waited(lambda: overlay_lines() == ["I lack nothing."], 15, 0.2):
    fail("the overlay after a retraction shows %r" % overlay_lines())

# The operator's undo puts it back in its place everywhere; a phone that joins afterwards has it too. Then
# it is taken back again, for good.
do("undo")
for browser, where in [(spanish, "the phone"), (wide, "the wide phone"), (internet, "the internet page")]:
    expect(browser, where + " after the undo", lambda p: p["captions"] == corrected)
expect(english, "another language after the undo", lambda p: p["captions"] == portuguese)
if not waited(lambda: overlay_lines() == corrected[2:], 15, 0.2):
    fail("the overlay after the undo shows %r" % overlay_lines())
joined = rig.phone("es")
joined.get(base + "/?lang=English")
expect(joined, "a phone that joins after the undo", lambda p: p["captions"] == corrected)
# Gone again: its connections would count against the share of one address the later download needs.
rig.browsers.remove(joined)
joined.quit()
do("delete 2")
for browser, where in [(spanish, "the phone"), (internet, "the internet page")]:
    expect(browser, where + " after the second retraction", lambda p: p["captions"] == kept)

# A song: the pause says so and the overlay hides; hidden captions say so rather than look broken.
do("pause on")
expect(spanish, "the pause", lambda p: p["state"] == "Pausa" and p["notice"].startswith("Pausa por un momento"))
expect(english, "the pause", lambda p: p["state"] == "Paused")
expect(internet, "the internet page in the pause", lambda p: p["state"] == "Pausa")
if not waited(lambda: overlay_lines() is None, 10, 0.2):
    fail("the overlay still shows %r in the pause" % overlay_lines())
spanish.save_screenshot(artifacts + "/phone-paused-es-390x844.png")
english.save_screenshot(artifacts + "/phone-paused-en-390x844.png")
do("pause off", "hide on")
expect(spanish, "the hidden captions", lambda p: p["captions"] == kept and p["notice"] == "Los subtítulos nuevos "
       "están ocultos por ahora; lo ya mostrado sigue aquí.")
do("hide off")
expect(spanish, "the captions shown again", lambda p: p["captions"] == kept and p["state"] == "En vivo")
if not waited(lambda: overlay_lines() == ["I lack nothing."], 10, 0.2):
    fail("the overlay after the pause shows %r" % overlay_lines())

# Anyone who may publish on the cluster sends a caption numbered far past the run: the internet page does
# not believe it, and the real captions after it still come.
cluster.stdin.write("forge English 1000000 A forged caption.\n")
cluster.stdin.flush()
if cluster.stdout.readline().strip() != "ok":
    fail("the forged caption could not be published")
do("accept 4 Él me guía.", "show 4 English He leads me.", "show 4 Portuguese Ele me guia.")
kept = kept + ["He leads me."]
expect(internet, "the internet page after a forged number", lambda p: p["captions"] == kept)
expect(spanish, "the phone after a forged number", lambda p: p["captions"] == kept)

# The end: thanks, and the text of the service to download, corrected and without what was taken back.
do("end")
expect(spanish, "the end", lambda p: p["notice"] == "El servicio terminó. ¡Gracias!" and p["download"])
expect(english, "the end", lambda p: p["notice"] == "The service has ended. Thank you!" and p["download"])
expect(internet, "the internet page at the end", lambda p: p["notice"] == "El servicio terminó. ¡Gracias!")
wide.save_screenshot(artifacts + "/phone-ended-es-1280x800.png")
spanish.save_screenshot(artifacts + "/phone-ended-es-390x844.png")
english.save_screenshot(artifacts + "/phone-ended-en-390x844.png")
for browser, heading, where in [(spanish, "Subtítulos en vivo · Inglés", "the phone"),
                                (internet, "Subtítulos en vivo · Inglés", "the internet page"),
                                (english, "Live captions · Portuguese", "the English phone")]:
    got = take_download(browser, home + "/downloads")
    lines = got["text"].splitlines()[3:] if got else None
    want = kept if browser is not english else portuguese[:2] + portuguese[3:] + ["Ele me guia."]
    if not got or not got["text"].startswith(heading + "\n") or lines != want:
        fail("%s: the download holds %r" % (where, got))

# The program closes: a page that knows the service ended stays quiet, rather than calling out a lost link.
hub.stdin.close()
hub.wait(10)
time.sleep(3)
if page(spanish)["state"] != "Terminado" or page(spanish)["notice"] != "El servicio terminó. ¡Gracias!":
    fail("after the program closed the page shows %r" % page(spanish))

rig.stop_all()
print("1 passed, 0 failed")
