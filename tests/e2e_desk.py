#!/usr/bin/python3
"""The operator's window on a laptop's screen under a real window manager with a taskbar (openbox and tint2
on Xvfb): at 1280 x 720 and 1366 x 768, in Spanish and English, idle and during a rehearsal run with the
phones on and three further languages, the window with its frame stays inside the desktop's free area (so
the status line is never under the taskbar) and its client area is at least the size the window's own fit
test checks without scrolling. The operator also opens the corrections panel beside the preview during the
run, takes the newest caption back with the keyboard (its undo bar shows) and closes the panel with the same
key; then, still during the run, the service refuses the connection (a banner) while a language name a
letter off is typed (the chips ask "did you mean"), and the window stays in the free area then and once the
rehearsal has ended and its banner says so. Screenshots of the whole screen go to ARTIFACTS.
Usage: e2e_desk.py LUMORA STORE_KEY SERVICE FIXTURES ARTIFACTS"""
import json
import os
import re
import subprocess
import sys
import time

lumora, store_key, service_script, fixtures, artifacts = sys.argv[1:6]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from program_rig import SAID as said, Rig, free_port, wait_for as waited  # noqa: E402

# The client sizes the window's fit test (tests/TestWindowDesk.cpp, fitsALaptop) checks without scrolling.
CHECKED = {(1280, 720): (1280, 671), (1366, 768): (1366, 719)}


def x(display, *command):
    return subprocess.run(list(command), env=dict(os.environ, DISPLAY=display), capture_output=True,
                          text=True).stdout


def window_of(display):
    """The program's top-level window: its frame's place and size, its client's place and its client size."""
    for wid in x(display, "xdotool", "search", "--onlyvisible", "--name", "Lumora").split():
        info = x(display, "xwininfo", "-id", wid)
        width = int(re.search(r"Width: (\d+)", info).group(1))
        height = int(re.search(r"Height: (\d+)", info).group(1))
        if width < 200:
            continue
        frame = x(display, "xwininfo", "-id", wid, "-frame")
        left = int(re.search(r"Absolute upper-left X: +(-?\d+)", frame).group(1))
        top = int(re.search(r"Absolute upper-left Y: +(-?\d+)", frame).group(1))
        extents = x(display, "xprop", "-id", wid, "_NET_FRAME_EXTENTS")
        numbers = [int(n) for n in re.findall(r"\d+", extents.split("=")[-1])] if "=" in extents else [0, 0, 0, 0]
        return {"client": (width, height), "origin": (left, top), "frame": (left - numbers[0], top - numbers[2],
                                                      width + numbers[0] + numbers[1],
                                                      height + numbers[2] + numbers[3])}
    return None


def ask_a_language_with_the_service_away(rig, display):
    """The service drops the connection and refuses it again (the banner says so, with its countdown) while
    the operator types a language a letter off into the box beside the chips (at the right end of their row,
    which lies the same at every size and in either language)."""
    service = rig.started[0]
    for command in ({"cmd": "set", "upgrade": "refuse"}, {"cmd": "drop"}):
        service.stdin.write(json.dumps(command) + "\n")
    service.stdin.flush()
    seen = window_of(display)
    x(display, "xdotool", "mousemove", str(seen["origin"][0] + seen["client"][0] - 90), str(seen["origin"][1] + 149),
      "click", "1")
    x(display, "xdotool", "type", "--delay", "40", "Japnes")
    x(display, "xdotool", "key", "Return")
    if not waited(lambda: any("rechazó la conexión" in l or "refused the connection" in l for l in rig.log()), 10, 0.2):
        failures.append("%s: the refused connection was not told" % display)


failures = []
number = 60 + os.getpid() % 40
for (width, height), checked in CHECKED.items():
    for language in ["es", "en"]:
        rig = Rig("lumora-desk-")
        port = rig.start_service(service_script, fixtures, said)
        display = ":%d" % number
        number += 1
        rig.started.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "%dx%dx24" % (width, height),
                                             "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        time.sleep(1)
        for manager in (["openbox"], ["tint2"]):
            rig.started.append(subprocess.Popen(manager, env=dict(rig.env, DISPLAY=display),
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not waited(lambda: "_NET_WORKAREA(CARDINAL)" in x(display, "xprop", "-root", "_NET_WORKAREA"), 10, 0.2):
            rig.fail("no work area from the window manager and taskbar")
        area = [int(n) for n in x(display, "xprop", "-root", "_NET_WORKAREA").split("=")[1].split(",")[:4]]
        os.makedirs(rig.home + "/config/VeloraArvel", exist_ok=True)
        with open(rig.home + "/config/VeloraArvel/NorvaSuite.conf", "w") as f:
            f.write("[General]\nlanguage=%s\napi_host=127.0.0.1:%d\napi_ca=%s\nspeaks=es\ntarget=English\n"
                    "also_translate=Portuguese, Korean, Original\nlisteners_on=true\nlisteners_port=%d\n"
                    "listeners_interface=127.0.0.1\nchecklist_done=true\n"
                    % (language, port, fixtures + "/tls/ca.pem", free_port()))
        if subprocess.call([store_key, "NorvaSuite/openai", "sk-e2e-prueba"], env=rig.env) != 0:
            rig.fail("could not store the key")
        # Three times the speech: long enough for a caption to be taken back while the rehearsal runs.
        rehearsal = rig.home + "/speech-three-times.wav"
        subprocess.check_call(["sox", fixtures + "/speech.wav", fixtures + "/speech.wav", fixtures + "/speech.wav",
                               rehearsal])
        env = dict(rig.env, DISPLAY=display, QT_QPA_PLATFORM="xcb", LUMORA_TEST_FILE=rehearsal)
        rig.started.append(subprocess.Popen([lumora], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not waited(lambda: window_of(display) is not None, 20, 0.3):
            rig.fail("the window did not show")
        for moment in ["idle", "run", "undo", "trouble", "ended"]:
            if moment == "run" and not waited(lambda: any("Traducción iniciada" in l for l in rig.log()), 30, 0.3):
                rig.fail("the rehearsal run did not begin")
            if moment == "undo":
                if not waited(lambda: any(l.startswith("Subtítulo (") for l in rig.log()), 20, 0.2):
                    rig.fail("no caption in the rehearsal")
                # Ctrl+E opens the corrections panel in the window, the newest caption chosen and the list in
                # focus; Delete takes that caption back, and Ctrl+E closes the panel again.
                x(display, "xdotool", "key", "ctrl+e")
                time.sleep(1.5)
                subprocess.call(["import", "-display", display, "-window", "root",
                                 artifacts + "/desk-%s-%dx%d-corrections.png" % (language, width, height)])
                x(display, "xdotool", "key", "Delete")
                if not waited(lambda: any(l.startswith(("UI: Subtítulo retirado", "UI: Caption taken back"))
                                          for l in rig.log()), 5, 0.1):
                    failures.append("%s at %dx%d: Delete took no caption back" % (language, width, height))
                time.sleep(0.7)
                subprocess.call(["import", "-display", display, "-window", "root",
                                 artifacts + "/desk-%s-%dx%d-undo.png" % (language, width, height)])
                seen = window_of(display)
                if seen["client"][0] < checked[0] or seen["client"][1] < checked[1]:
                    failures.append("%s at %dx%d: the corrections panel changed the window to %r"
                                    % (language, width, height, seen["client"]))
                x(display, "xdotool", "key", "ctrl+e")
                continue
            if moment == "trouble":
                ask_a_language_with_the_service_away(rig, display)
            if moment == "ended" and not waited(
                    lambda: any(l in ("UI: Archivo terminado.", "UI: File finished.") for l in rig.log()), 30, 0.3):
                rig.fail("the rehearsal did not end")
            time.sleep(2)
            seen = window_of(display)
            left, top, outer_width, outer_height = seen["frame"]
            name = "desk-%s-%dx%d-%s" % (language, width, height, moment)
            subprocess.call(["import", "-display", display, "-window", "root", artifacts + "/" + name + ".png"])
            inside = (left >= area[0] and top >= area[1] and left + outer_width <= area[0] + area[2]
                      and top + outer_height <= area[1] + area[3])
            big_enough = seen["client"][0] >= checked[0] and seen["client"][1] >= checked[1]
            if not inside or not big_enough:
                failures.append("%s: frame %r in the free area %r, client %r (needs %r)"
                                % (name, seen["frame"], area, seen["client"], checked))
        rig.stop_all()

if failures:
    print("FAIL: " + "; ".join(failures))
    sys.exit(1)
print("1 passed, 0 failed")
