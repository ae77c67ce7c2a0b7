#!/usr/bin/python3
"""The real program, unattended, on a speech file: Xvfb display, the local test service, a key in the
credential store. Checks the technical log and that translation stops at the end of the file, and saves a
screenshot of the operator window. Usage: e2e_program.py LUMORA STORE_KEY SERVICE FIXTURES ARTIFACTS"""
import json
import re
import os
import subprocess
import sys
import time

lumora, store_key, service_script, fixtures, artifacts = sys.argv[1:6]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from program_rig import Rig  # noqa: E402

rig = Rig("lumora-e2e-")
home, env, started, stop_all, log = rig.home, rig.env, rig.started, rig.stop_all, rig.log
fail, wait_for = rig.fail, rig.wait

service = subprocess.Popen(["/usr/bin/python3", service_script, "--cert", fixtures + "/tls/server.pem",
                            "--key", fixtures + "/tls/server.key"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
started.append(service)
port = json.loads(service.stdout.readline())["port"]
deltas = ["Hoy vamos a hablar del amor de Dios por nosotros. ",
          "Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito. "]
script = [json.dumps({"type": "conversation.item.input_audio_transcription.delta", "delta": d}) for d in deltas]
service.stdin.write(json.dumps({"cmd": "set", "after_session": script}) + "\n")
service.stdin.flush()

display = rig.start_program(lumora, store_key,
                            "[General]\napi_host=127.0.0.1:%d\napi_ca=%s\nspeaks=es\ntarget=English\n"
                            "also_translate=Portuguese, Original\n[caption]\nsecond=Portuguese\n"
                            % (port, fixtures + "/tls/ca.pem"), fixtures, 90 + os.getpid() % 50)
if not display:
    fail("could not store the key")

wait_for(lambda: any(l.startswith("Prueba automática con ") for l in log()), 20, "the automatic test")
wait_for(lambda: sum(l.startswith("Subtítulo (") for l in log()) >= 2, 30, "two captions")
subprocess.call(["import", "-display", display, "-window", "root", artifacts + "/operator-window.png"])
wait_for(lambda: "UI: Archivo terminado." in log(), 30, "the end of the file")
time.sleep(1)
lines = log()
stop_all()

expected = ["Prueba automática con " + fixtures + "/speech.wav",
            "Oído: Hoy vamos a hablar del amor de Dios por nosotros.",
            "Oído: Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito.",
            "UI: Archivo terminado."]
for line in expected:
    if line not in lines:
        fail("missing log line: " + line + "\n" + "\n".join(lines))
captions = [l for l in lines if re.match(r"Subtítulo \(\d", l)]  # the hall's language
if not captions[0].endswith(" s): EN: Hoy vamos a hablar del amor de Dios por nosotros."):
    fail("unexpected caption: " + captions[0])
further = [l for l in lines if l.startswith("Subtítulo (Portuguese, ")]
if not further or not further[0].endswith(" s): PO: Hoy vamos a hablar del amor de Dios por nosotros."):
    fail("no Portuguese caption: " + "\n".join(further))
# The run was written down, and its key never was.
records = home + "/data/VeloraArvel/NorvaSuite/sesiones"
kept = [name for name in os.listdir(records) if name.endswith(".jsonl")] if os.path.isdir(records) else []
if len(kept) != 1:
    fail("expected one session record, found %r" % kept)
with open(os.path.join(records, kept[0]), encoding="utf-8") as f:
    record = [json.loads(line) for line in f]
shown = [r for r in record if r["type"] == "shown" and r["language"] == "English"]
if record[0]["languages"] != ["English", "Portuguese", "Original"] or len(shown) != 2 or record[-1]["type"] != "end":
    fail("unexpected session record: %r" % record)
if "sk-e2e-prueba" in json.dumps(record):
    fail("the key reached the session record")
if any("sk-e2e-prueba" in l for l in lines):
    fail("the key reached the log")
with open(home + "/config/VeloraArvel/NorvaSuite.conf", encoding="utf-8") as f:
    if "sk-e2e-prueba" in f.read():
        fail("the key reached the settings file")
report = home + "/report.txt"
subprocess.call([lumora], env=dict(env, QT_QPA_PLATFORM="offscreen", LUMORA_SMOKE=report),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
with open(report, encoding="utf-8") as f:
    text = f.read()
    if "AUTOPRUEBA" not in text or "sk-e2e-prueba" in text:
        fail("self-test report missing or holding the key")
# Translation stopped at the end of the file: nothing was sent after it.
end = lines.index("UI: Archivo terminado.")
if any(l.startswith("Subtítulo (") or l.startswith("Oído: ") for l in lines[end + 1:]):
    fail("translation went on after the file ended")
print("1 passed, 0 failed")
