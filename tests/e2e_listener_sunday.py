#!/usr/bin/python3
"""A listener's whole Sunday in headless Chromium phones of 360 x 640 and 390 x 844, against the run hub
(lumora_hub_rig) and its phones' server on 127.0.0.1: a service longer than a screen, where the pause, the
hidden captions and the end are said in a bar in sight while the newest caption stays in view; the text to
download, made by the page in its own language, still there once the program has closed; and the program
opened again on the same port after a long wait, whose next run reaches the same pages without a reload.
Screenshots of the four states after a long service go to ARTIFACTS.
Usage: e2e_listener_sunday.py HUB_RIG ARTIFACTS"""
import os
import sys
import time

hub_rig, artifacts = sys.argv[1:3]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from program_rig import Rig, free_port, listener_view, take_download, wait_for  # noqa: E402

rig = Rig("lumora-sunday-")
port = free_port()
rig.env["LUMORA_RIG_PORT"] = str(port)
hub, base, do = rig.start_hub(hub_rig, rig.home + "/records")


def expect(browser, what, test, seconds=20):
    if not wait_for(lambda: test(listener_view(browser)), seconds, 0.2):
        rig.fail("%s: the page shows %r" % (what, listener_view(browser)))


def readable(view):
    """The bar (when shown) and the newest caption are both on the screen, the caption clear of the bar."""
    bar, newest = view["bar"], view["newest"]
    bar_in_sight = bar is None or (bar["top"] >= 0 and bar["bottom"] <= view["height"] + 1)
    floor = bar["top"] if bar else view["height"]
    return bar_in_sight and newest is not None and view["header"] - 1 <= newest["top"] and newest["bottom"] <= floor + 1


english = ["%d. The Lord spoke to the people gathered by the sea, and they listened until the evening came." % n
           for n in range(1, 42)]
portuguese = ["%d. O Senhor falou ao povo reunido junto ao mar, e eles ouviram até chegar a tarde." % n
              for n in range(1, 42)]
small = rig.phone("es", 360, 640)
small.get(base + "/?lang=English")
large = rig.phone("en-US", 390, 844)
large.get(base + "/?lang=Portuguese")
do("start")
for n in range(40):
    do("accept %d Frase %d." % (n + 1, n + 1), "show %d English %s" % (n + 1, english[n]),
       "show %d Portuguese %s" % (n + 1, portuguese[n]))
expect(small, "forty captions", lambda v: v["captions"] == english[:40] and readable(v) and not v["newer"])
expect(large, "forty captions", lambda v: v["captions"] == portuguese[:40] and readable(v) and not v["newer"])
small.save_screenshot(artifacts + "/phone-long-live-es-360x640.png")
large.save_screenshot(artifacts + "/phone-long-live-en-390x844.png")

# A song: said in the bar at the bottom, the newest caption where it was, no call to new captions.
do("pause on")
for browser, words in [(small, "Pausa por un momento"), (large, "Paused for a moment")]:
    expect(browser, "the pause", lambda v: v["notice"].startswith(words) and readable(v) and not v["newer"])
small.save_screenshot(artifacts + "/phone-long-paused-es-360x640.png")
large.save_screenshot(artifacts + "/phone-long-paused-en-390x844.png")

# Hidden on the hall: what the listener read stays; what comes meanwhile waits until the captions are back.
do("pause off", "hide on")
expect(small, "the hidden captions", lambda v: v["notice"] == "Los subtítulos nuevos están ocultos por ahora; lo ya "
       "mostrado sigue aquí." and v["captions"] == english[:40] and readable(v))
do("accept 41 Frase 41.", "show 41 English " + english[40], "show 41 Portuguese " + portuguese[40])
time.sleep(1)
expect(small, "a caption while hidden", lambda v: v["captions"] == english[:40] and not v["newer"])
small.save_screenshot(artifacts + "/phone-long-hidden-es-360x640.png")
large.save_screenshot(artifacts + "/phone-long-hidden-en-390x844.png")
do("hide off")
expect(small, "the captions back", lambda v: v["captions"] == english and readable(v) and not v["notice"])

# The end: thanks and the download in sight, the text headed in the listener's own language.
do("end")
expect(small, "the end", lambda v: v["notice"] == "El servicio terminó. ¡Gracias!" and v["download"] and readable(v)
       and not v["newer"])
expect(large, "the end", lambda v: v["notice"] == "The service has ended. Thank you!" and v["download"]
       and readable(v) and not v["newer"])
small.save_screenshot(artifacts + "/phone-long-ended-es-360x640.png")
large.save_screenshot(artifacts + "/phone-long-ended-en-390x844.png")


def expect_text(browser, heading, lines, what):
    got = take_download(browser, rig.home + "/downloads")
    if not got or "text" not in got:
        rig.fail("%s: the download gave %r" % (what, got))
    text = got["text"].splitlines()
    if not text[0] == heading or text[3:] != lines or not got["name"].startswith(heading.replace(" · ", " - ")):
        rig.fail("%s: the download is %r, %r" % (what, got["name"], text[:4]))


expect_text(large, "Live captions · Portuguese", portuguese, "the English page")
expect_text(small, "Subtítulos en vivo · Inglés", english, "the Spanish page")

# A phone opened after the end lands on the thanks and the download at once.
late = rig.phone("es", 360, 640)
late.get(base + "/?lang=English")
expect(late, "a phone opened after the end", lambda v: v["notice"].startswith("El servicio terminó") and v["download"]
       and v["captions"] == english and readable(v), 10)

# The laptop closes: the text is still the page's to give.
hub.stdin.close()
hub.wait(10)
time.sleep(2)
expect(large, "after the program closed", lambda v: v["state"] == "Ended" and v["download"])
expect_text(large, "Live captions · Portuguese", portuguese, "after the program closed")

# Next Sunday, the program is opened on the same port long after; the pages were never reloaded.
time.sleep(45)
hub, base, do = rig.start_hub(hub_rig, rig.home + "/records")
for browser, words in [(small, "El servicio empezará pronto"), (large, "The service will begin soon")]:
    expect(browser, "the program opened again", lambda v: v["notice"] == words and v["download"], 40)
small.save_screenshot(artifacts + "/phone-long-waiting-es-360x640.png")
large.save_screenshot(artifacts + "/phone-long-waiting-en-390x844.png")
expect_text(large, "Live captions · Portuguese", portuguese, "the last service's text after a reopen")
do("start", "accept 1 Bienvenidos.", "show 1 English Welcome back.", "show 1 Portuguese Bem-vindos de volta.")
expect(small, "the next run", lambda v: v["captions"] == ["Welcome back."] and not v["notice"] and readable(v))
expect(large, "the next run", lambda v: v["captions"] == ["Bem-vindos de volta."] and readable(v))

rig.stop_all()
print("1 passed, 0 failed")
