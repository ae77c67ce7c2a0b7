#!/usr/bin/python3
"""The whole program's CPU during a rehearsal with a file that captions as a sermon does, against
gst-launch-1.0 running the same pipeline shape (decode, convert, resample, tee to a sink and to the speakers)
on the same file at the same moment. Runs the real program on a 3840x2160 Xvfb display of its own against
the local test service, which says a sentence every few seconds while audio comes; the program translates it
into English, Portuguese and French and shows English and Portuguese on the 4K hall, turned on as the
operator would. A key in the harness' keyring:

    tests/harness /usr/bin/python3 bench/file_run_cpu.py build [minutes]

Prints CPU seconds per minute of audio for both, their ratio, the captions shown, and the program's busiest
threads over the measured time."""
import json
import os
import subprocess
import sys
import threading
import time

import dbus

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fixtures = os.path.join(build, "fixtures")
tick = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(source, "tests", "support"))
from program_rig import SAID, Rig, wait_for  # noqa: E402

SENTENCE_EVERY_MS = 3000
HALL = "Pantallas de sala"  # the hall window's title, without its non-ASCII start that xdotool does not match
rig = Rig("lumora-cpu-")
home, env, started, stop_all, log = rig.home, rig.env, rig.started, rig.stop_all, rig.log


def cpu_of(pid):
    """CPU seconds of a process (all its threads) and of each thread, by name."""
    threads = {}
    total = 0.0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue  # a thread that ended meanwhile
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        seconds = (int(fields[11]) + int(fields[12])) / tick
        key = "%s%s" % (name, " (GUI)" if int(tid) == pid else "")
        threads[key] = threads.get(key, 0.0) + seconds
        total += seconds
    return total, threads


def x(*command):
    return subprocess.run(list(command), env=dict(env, DISPLAY=display), capture_output=True, text=True).stdout


def accessibility(on):
    """Turns the session's accessibility bus on or off; Qt follows it, so it costs nothing once off again."""
    bus = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus")
    dbus.Interface(bus, "org.freedesktop.DBus.Properties").Set("org.a11y.Status", "IsEnabled", dbus.Boolean(on))


def press(name):
    """Presses the program's button of that name through its accessibility tree, as a screen reader would."""
    address = dbus.Interface(dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus"), "org.a11y.Bus").GetAddress()
    a11y = dbus.bus.BusConnection(str(address))
    registry = a11y.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    stack = [(str(b), str(p)) for b, p in dbus.Interface(registry, "org.a11y.atspi.Accessible").GetChildren()]
    while stack:
        node = a11y.get_object(*stack.pop())
        try:
            if dbus.Interface(node, "org.freedesktop.DBus.Properties").Get("org.a11y.atspi.Accessible",
                                                                           "Name") == name:
                dbus.Interface(node, "org.a11y.atspi.Action").DoAction(0)
                return True
            stack += [(str(b), str(p)) for b, p in dbus.Interface(node, "org.a11y.atspi.Accessible").GetChildren()]
        except dbus.DBusException:
            continue  # an object gone since it was listed
    return False


def hall_geometry():
    for window in x("xdotool", "search", "--onlyvisible", "--name", HALL).split():
        seen = x("xdotool", "getwindowgeometry", window)
        return seen.split("Geometry:")[-1].strip() if "Geometry:" in seen else None
    return None


# A rehearsal file of the given length: the speech fixture over and over.
one = float(subprocess.check_output(["soxi", "-D", fixtures + "/speech.wav"], text=True))
long_file = home + "/sermon.wav"
subprocess.check_call(["sox", fixtures + "/speech.wav", long_file, "repeat", str(max(0, int(minutes * 60 / one) - 1))])
audio_minutes = float(subprocess.check_output(["soxi", "-D", long_file], text=True)) / 60

# An X display of our own, one 4K monitor: the hall goes full screen on it, over the operator's window (this
# Xvfb offers no second monitor: it ignores RandR's made-up monitors, and its Xinerama heads overlap).
number = 58
while os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
    number += 1
display = ":%d" % number
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "3840x2160x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
started.append(xvfb)
if not wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), 10):
    stop_all()
    sys.exit("Xvfb did not start")

# The service says a sentence every few seconds for as long as audio comes; every line it prints is read,
# or a full pipe would stall it.
service = subprocess.Popen(["/usr/bin/python3", source + "/tests/service/lumora_service.py", "--cert",
                            fixtures + "/tls/server.pem", "--key", fixtures + "/tls/server.key"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
started.append(service)
port = json.loads(service.stdout.readline())["port"]
heard = {"spoke": 0, "answers": {}}


def drain():
    for line in service.stdout:
        event = json.loads(line)
        if event.get("event") == "spoke":
            heard["spoke"] = event["n"]
        elif event.get("event") == "answer":
            heard["answers"][event["language"]] = heard["answers"].get(event["language"], 0) + 1


threading.Thread(target=drain, daemon=True).start()
service.stdin.write(json.dumps({"cmd": "speak", "deltas": [s + " " for s in SAID],
                                "every_ms": SENTENCE_EVERY_MS}) + "\n")
service.stdin.flush()

os.makedirs(home + "/config/VeloraArvel", exist_ok=True)
with open(home + "/config/VeloraArvel/NorvaSuite.conf", "w") as settings:
    settings.write("[General]\napi_host=127.0.0.1:%d\napi_ca=%s\nspeaks=es\ntarget=English\n"
                   "also_translate=Portuguese, French\nchecklist_done=true\n[caption]\nsecond=Portuguese\n"
                   % (port, fixtures + "/tls/ca.pem"))
subprocess.check_call([build + "/tests/lumora_store_key", "NorvaSuite/openai", "sk-bench"], env=env)

accessibility(True)
program = subprocess.Popen([build + "/lumora"], env=dict(env, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                                                         LUMORA_TEST_FILE=long_file),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
started.append(program)
if not wait_for(lambda: press("Encender pantallas de sala"), 30, 0.3):
    stop_all()
    sys.exit("could not turn the hall screens on")
accessibility(False)
if not wait_for(lambda: hall_geometry() is not None, 10):
    stop_all()
    sys.exit("the hall screens did not show")
hall = hall_geometry()
if not wait_for(lambda: any(l.startswith("Prueba automática con ") for l in log()), 30):
    stop_all()
    sys.exit("the program did not start its rehearsal")
before, threads_before = cpu_of(program.pid)
measured_at = time.time()


def wakeups(pid):
    with open("/proc/%d/status" % pid) as f:
        return sum(int(l.split()[1]) for l in f if "ctxt_switches" in l)


woken = wakeups(program.pid)
pipeline = ("uridecodebin uri=file://%s ! audioconvert ! audioresample ! "
            "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2 ! tee name=t "
            "! queue ! fakesink sync=true t. ! queue ! autoaudiosink" % long_file)
gst = subprocess.Popen(["gst-launch-1.0", "-q"] + pipeline.split(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
ended = wait_for(lambda: "UI: Archivo terminado." in log(), audio_minutes * 60 + 60)
after, threads_after = cpu_of(program.pid)
measured = time.time() - measured_at
woken_rate = (wakeups(program.pid) - woken) / measured
_, status, usage = os.wait4(gst.pid, 0)
lines = log()
stop_all()
if not ended:
    sys.exit("the rehearsal did not end:\n" + "\n".join(lines[-15:]))
# The program's file began a moment before the measuring did: its share is the time measured, in real time.
program_cpu = (after - before) / (measured / 60)
gst_cpu = (usage.ru_utime + usage.ru_stime) / audio_minutes
shown = {}
for line in lines:
    if line.startswith("Subtítulo ("):
        language = line[len("Subtítulo ("):].split(",")[0]
        language = "English" if language[:1].isdigit() else language  # the hall's language has no name there
        shown[language] = shown.get(language, 0) + 1
print("%.1f minutes of audio (%.1f measured): the program %.2f CPU-s per audio minute, gst-launch-1.0 %.2f, "
      "ratio %.2f" % (audio_minutes, measured / 60, program_cpu, gst_cpu, program_cpu / gst_cpu))
print("  hall %s; %d sentences said; translations answered %s; captions shown %s"
      % (hall, heard["spoke"], json.dumps(heard["answers"], sort_keys=True), json.dumps(shown, sort_keys=True)))
print("  the GUI thread woke %.0f times a second" % woken_rate)
spent = {name: seconds - threads_before.get(name, 0.0) for name, seconds in threads_after.items()}
for name, seconds in sorted(spent.items(), key=lambda item: -item[1])[:8]:
    print("  %-28s %.2f s over the measured time" % (name, seconds))
