#!/usr/bin/python3
"""The whole program's CPU during a rehearsal with a file, against gst-launch-1.0 running the same pipeline
shape (decode, convert, resample, tee to a sink and to the speakers) on the same file at the same moment.
Runs the real program offscreen against the local test service, with a key in the harness' keyring:

    tests/harness /usr/bin/python3 bench/file_run_cpu.py build [minutes]

Prints CPU seconds per minute of audio for both, their ratio, and the program's busiest threads."""
import json
import os
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fixtures = os.path.join(build, "fixtures")
tick = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(source, "tests", "support"))
from program_rig import Rig, wait_for  # noqa: E402

rig = Rig("lumora-cpu-")
home, env, started, stop_all, log = rig.home, rig.env, rig.started, rig.stop_all, rig.log


def cpu_of(pid):
    """CPU seconds of a process (all its threads) and of each thread, by name."""
    threads = {}
    total = 0.0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
            stat = f.read()
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        seconds = (int(fields[11]) + int(fields[12])) / tick
        key = "%s%s" % (name, " (GUI)" if int(tid) == pid else "")
        threads[key] = threads.get(key, 0.0) + seconds
        total += seconds
    return total, threads


# A rehearsal file of the given length: the speech fixture over and over.
one = float(subprocess.check_output(["soxi", "-D", fixtures + "/speech.wav"], text=True))
long_file = home + "/sermon.wav"
subprocess.check_call(["sox", fixtures + "/speech.wav", long_file, "repeat", str(max(0, int(minutes * 60 / one) - 1))])
audio_minutes = float(subprocess.check_output(["soxi", "-D", long_file], text=True)) / 60

service = subprocess.Popen(["/usr/bin/python3", source + "/tests/service/lumora_service.py", "--cert",
                            fixtures + "/tls/server.pem", "--key", fixtures + "/tls/server.key"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
started.append(service)
port = json.loads(service.stdout.readline())["port"]
os.makedirs(home + "/config/VeloraArvel", exist_ok=True)
with open(home + "/config/VeloraArvel/NorvaSuite.conf", "w") as settings:
    settings.write("[General]\napi_host=127.0.0.1:%d\napi_ca=%s\nspeaks=es\ntarget=English\n"
                   % (port, fixtures + "/tls/ca.pem"))
subprocess.check_call([build + "/tests/lumora_store_key", "NorvaSuite/openai", "sk-bench"], env=env)

program = subprocess.Popen([build + "/lumora"], env=dict(env, QT_QPA_PLATFORM="offscreen", LUMORA_TEST_FILE=long_file),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
started.append(program)
if not wait_for(lambda: any(l.startswith("Prueba automática con ") for l in log()), 30):
    stop_all()
    sys.exit("the program did not start its rehearsal")
before, _ = cpu_of(program.pid)


def wakeups(pid):
    with open("/proc/%d/status" % pid) as f:
        return sum(int(l.split()[1]) for l in f if "ctxt_switches" in l)


woken = wakeups(program.pid)
woken_at = time.time()
pipeline = ("uridecodebin uri=file://%s ! audioconvert ! audioresample ! "
            "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2 ! tee name=t "
            "! queue ! fakesink sync=true t. ! queue ! autoaudiosink" % long_file)
gst = subprocess.Popen(["gst-launch-1.0", "-q"] + pipeline.split(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
ended = wait_for(lambda: "UI: Archivo terminado." in log(), audio_minutes * 60 + 60)
after, threads = cpu_of(program.pid)
woken_rate = (wakeups(program.pid) - woken) / (time.time() - woken_at)
_, status, usage = os.wait4(gst.pid, 0)
stop_all()
if not ended:
    sys.exit("the rehearsal did not end:\n" + "\n".join(log()[-15:]))
program_cpu = (after - before) / audio_minutes
gst_cpu = (usage.ru_utime + usage.ru_stime) / audio_minutes
print("%.1f minutes of audio: the program %.2f CPU-s per audio minute, gst-launch-1.0 %.2f, ratio %.2f"
      % (audio_minutes, program_cpu, gst_cpu, program_cpu / gst_cpu))
print("  the GUI thread woke %.0f times a second" % woken_rate)
for name, seconds in sorted(threads.items(), key=lambda item: -item[1])[:6]:
    print("  %-28s %.2f s over the whole life" % (name, seconds))
