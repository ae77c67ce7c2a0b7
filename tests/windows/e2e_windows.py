#!/usr/bin/python3
"""The Windows installer under Wine, in a fresh Wine prefix on an Xvfb laptop screen of 1366 x 768 with openbox and
tint2: the silent install, the installed program's self-test (a DLL or plug-in the installer lacks fails it), the
settings read from the registry, the key saved into Credential Manager and read back by the program, a rehearsal of
the speech file against the local TLS service with the test CA as api_ca, 200 phones on the loopback each getting
every caption in order, a screenshot of the window, and the silent uninstall, which leaves the settings and the
records. Usage: e2e_windows.py INSTALLER STORE_KEY SERVICE FIXTURES ARTIFACTS"""
import asyncio
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

installer, store_key, service_script, fixtures, artifacts = sys.argv[1:6]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_rig import SAID, Rig, free_port, wait_for  # noqa: E402

PHONES = 200
rig = Rig("lumora-wine-")
fail = rig.fail
work = rig.home
prefix = work + "/prefix"
display = ":%d" % (140 + os.getpid() % 50)
env = dict(rig.env, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all", DISPLAY=display,
           WINEDLLOVERRIDES="mscoree,mshtml=")
env.pop("QT_QPA_PLATFORM", None)
started = rig.started
# The prefix's own wineserver ends every Windows process of this prefix, and only those.
rig.before_stop.append(lambda: subprocess.call(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL))
user = prefix + "/drive_c/users/" + os.environ.get("USER", "root")
installed = user + "/AppData/Local/Programs/Lumora"
data = user + "/AppData/Roaming/VeloraArvel/NorvaSuite"
start_menu = user + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velora Lumora"
settings_key = r"HKCU\Software\VeloraArvel\NorvaSuite"
uninstall_key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumora"


def wine(*arguments, **options):
    return subprocess.run(["wine"] + list(arguments), env=options.pop("environment", env), capture_output=True,
                          text=True, errors="replace", **options)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def reg_value(key, name):
    found = wine("reg", "query", key, "/v", name).stdout
    match = re.search(re.escape(name) + r"\s+REG_\w+\s+(.*)", found)
    return match.group(1).strip() if match else None


def log_lines():
    try:
        with open(data + "/Lumora.log", "rb") as f:
            return [line[25:].decode("utf-8") for line in f.read().split(b"\r\n") if line]
    except OSError:
        return []


# A laptop's screen with a window manager and a taskbar, and a fresh Wine prefix.
started.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1366x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
time.sleep(1)
for manager in (["openbox"], ["tint2"]):
    started.append(subprocess.Popen(manager, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
if subprocess.call(["wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
    fail("wineboot could not make the prefix")
subprocess.call(["wineserver", "-w"], env=env)
# Windows has Arial, which the window's style names; the prefix gets the metric twin Debian has.
wine("reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "Arial", "/d", "Liberation Sans", "/f")

# The silent install, per user: its folder, the Start menu's entry and the installed programs' entry.
if wine(installer, "/S").returncode != 0:
    fail("the installer failed")
subprocess.call(["wineserver", "-w"], env=env)
for part in ["lumora.exe", "Uninstall.exe", "LICENSE.txt", "platforms/qwindows.dll", "tls/qopensslbackend.dll",
             "gstreamer/libexec/gstreamer-1.0/gst-plugin-scanner.exe", "gstreamer/lib/gstreamer-1.0/libgstwasapi.dll"]:
    if not os.path.exists(installed + "/" + part):
        fail("not installed: " + part)
if not os.path.exists(start_menu + "/Velora Lumora.lnk"):
    fail("no Start menu entry: " + repr(glob.glob(user + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/*")))
if reg_value(uninstall_key, "DisplayName") != "Velora Lumora":
    fail("no entry among the installed programs")
program = installed + "/lumora.exe"

# The self-test of the installed program: every part present. Wine names each DLL it cannot find.
report = work + "/report.txt"
smoke = wine(program, environment=dict(env, LUMORA_SMOKE=windows_path(report), WINEDEBUG="err+module"),
             timeout=120)
missing = [line for line in smoke.stderr.splitlines() if ":err:module:" in line]
if missing:
    fail("DLLs missing from the installer:\n" + "\n".join(missing))
try:
    with open(report, encoding="utf-8") as f:
        text = f.read()
except OSError:
    fail("no self-test report; the program said:\n" + smoke.stderr[-3000:])
if smoke.returncode != 0 or "AUTOPRUEBA: TODO OK" not in text or "Cifrado TLS (openssl)" not in text:
    fail("self-test failed:\n" + text)
# With the harness' sound server, Wine's audio driver gives WASAPI its devices: the monitor lists them.
inputs = re.search(r"Monitor de micrófonos: activo, (\d+) encontrados", text)
if os.environ.get("PULSE_SERVER") and not (inputs and int(inputs.group(1)) > 0):
    fail("the device monitor found no WASAPI input:\n" + text)

# The local service over TLS with the test CA, which hears the sermon once its session is up.
port = rig.start_service(service_script, fixtures, SAID)
service = started[-1]
heard = []


def read_service():
    for line in service.stdout:
        heard.append(line)


# The settings only in the registry, where the program keeps them; the key only in Credential Manager.
phones_port = free_port()
settings = {"language": "es", "api_host": "127.0.0.1:%d" % port, "api_ca": windows_path(fixtures + "/tls/ca.pem"),
            "speaks": "es", "target": "English", "checklist_done": "true", "listeners_on": "true",
            "listeners_port": str(phones_port), "listeners_interface": "127.0.0.1",
            "listeners_per_address": str(PHONES + 20)}
for name, value in settings.items():
    if wine("reg", "add", settings_key, "/v", name, "/d", value, "/f").returncode != 0:
        fail("could not write the setting " + name)
# The helper runs from its build folder and takes its DLLs from the installed program's.
keyed = wine(store_key, "NorvaSuite/openai", "sk-wine-prueba",
             environment=dict(env, WINEPATH=windows_path(installed)))
if keyed.returncode != 0:
    fail("Credential Manager refused the key: " + keyed.stdout + keyed.stderr)

# The rehearsal, with 200 phones on the loopback following English.
threading.Thread(target=read_service, daemon=True).start()
run_env = dict(env, LUMORA_TEST_FILE=windows_path(fixtures + "/speech.wav"))
started.append(subprocess.Popen(["wine", program], env=run_env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL))


async def phone(session, number, captions):
    """A phone as the page is: it says its language on opening and for each new run, and resumes after a drop
    from the last caption it has."""
    import aiohttp
    url = "ws://127.0.0.1:%d/live" % phones_port
    deadline = time.time() + 90
    run = None
    while time.time() < deadline:
        try:
            async with session.ws_connect(url, timeout=10) as socket:
                last = captions[number][-1][0] if captions[number] else -1
                await socket.send_str(json.dumps({"language": "English", "after": last, "edit": -1, "run": run,
                                                  "code": ""}))
                async for message in socket:
                    if message.type != aiohttp.WSMsgType.TEXT:
                        break
                    event = json.loads(message.data)
                    if event.get("type") == "run" and event["run"] != run:
                        # A language is known from its run on (before the first, "unknown language"): asked
                        # again for the new run, from its start.
                        if run is not None:
                            captions[number].clear()
                        run = event["run"]
                        await socket.send_str(json.dumps({"language": "English", "after": -1, "edit": -1,
                                                          "run": run, "code": ""}))
                    elif event.get("type") == "caption":
                        captions[number].append((event["n"], event["text"]))
                    if len(captions[number]) >= len(SAID):
                        return
        except (aiohttp.ClientError, asyncio.TimeoutError, OSError):
            await asyncio.sleep(0.5)


async def phones():
    import aiohttp
    captions = [[] for _ in range(PHONES)]
    async with aiohttp.ClientSession() as session:
        try:
            await asyncio.wait_for(asyncio.gather(*(phone(session, i, captions) for i in range(PHONES))), 120)
        except asyncio.TimeoutError:
            short = [i for i, c in enumerate(captions) if len(c) < len(SAID)]
            fail("%d phones did not get every caption in time; the first of them got %r"
                 % (len(short), captions[short[0]]))
    return captions


got = asyncio.run(phones())
if not wait_for(lambda: "UI: Archivo terminado." in log_lines(), 60, 0.3):
    fail("the rehearsal did not finish:\n" + "\n".join(log_lines()))
time.sleep(1)
subprocess.call(["import", "-display", display, "-window", "root", artifacts + "/windows-desk-1366x768.png"])
lines = log_lines()

# Heard and captioned in spoken order, over TLS with the CA file, with the key from Credential Manager.
expected = ["Oído: " + s for s in SAID]
if [line for line in lines if line.startswith("Oído: ")] != expected:
    fail("heard out of order or incomplete:\n" + "\n".join(lines))
captions = [line for line in lines if re.match(r"Subtítulo \(\d", line)]
if [re.sub(r"^Subtítulo \([\d.]+ s\): EN: ", "", c) for c in captions] != SAID:
    fail("captions out of order or incomplete:\n" + "\n".join(captions))
if not any('"Authorization": "Bearer sk-wine-prueba"' in line for line in heard):
    fail("the service never got the key from Credential Manager")
if any("sk-wine-prueba" in line for line in lines):
    fail("the key reached the log")
with open(data + "/Lumora.log", "rb") as f:
    raw = f.read()
if raw.count(b"\n") != raw.count(b"\r\n"):
    fail("the log's lines do not all end with CR LF")
for number, phone_captions in enumerate(got):
    # Each caption once, in spoken order.
    if [n for n, _ in phone_captions] != sorted(set(n for n, _ in phone_captions)) or \
            [text for _, text in phone_captions] != ["EN: " + s for s in SAID]:
        fail("phone %d got %r" % (number, phone_captions))
records = glob.glob(data + "/sesiones/*.jsonl")
if len(records) != 1:
    fail("expected one session record, found %r" % records)
subprocess.call(["wineserver", "-k"], env=env)
subprocess.call(["wineserver", "-w"], env=env)

# The interface language, too, comes from the registry: the window in English, for the English guide.
wine("reg", "add", settings_key, "/v", "language", "/d", "en", "/f")
started.append(subprocess.Popen(["wine", program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
starts = sum(line.startswith("=== Inicio Lumora ") for line in lines)
if not wait_for(lambda: sum(line.startswith("=== Inicio Lumora ") for line in log_lines()) > starts, 30, 0.3):
    fail("the program did not start again")
time.sleep(4)
subprocess.call(["import", "-display", display, "-window", "root", artifacts + "/windows-desk-en-1366x768.png"])
subprocess.call(["wineserver", "-k"], env=env)
subprocess.call(["wineserver", "-w"], env=env)

# The silent uninstall takes the program away and leaves the settings, the log and the records.
if wine(installed + "/Uninstall.exe", "/S").returncode != 0:
    fail("the uninstaller failed")
subprocess.call(["wineserver", "-w"], env=env)
# The uninstaller runs from a copy of itself, which the prefix's server waits for.
if not wait_for(lambda: not os.path.exists(program), 30, 0.5):
    fail("the program is still installed")
if os.path.exists(start_menu + "/Velora Lumora.lnk") or reg_value(uninstall_key, "DisplayName"):
    fail("the uninstaller left its Start menu or installed programs' entry")
if reg_value(settings_key, "api_host") != "127.0.0.1:%d" % port:
    fail("the uninstaller took the settings")
if glob.glob(data + "/sesiones/*.jsonl") != records or not os.path.exists(data + "/Lumora.log"):
    fail("the uninstaller took the records or the log")

rig.stop_all()
shutil.rmtree(work, ignore_errors=True)
print("1 passed, 0 failed: installed, self-test, %d captions in order on the hall and on %d phones, uninstalled"
      % (len(captions), PHONES))
