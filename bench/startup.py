#!/usr/bin/python3
"""Start-up to the first frame on screen, the program against a Qt Widgets hello-world, side by side.

Each is started in turn (interleaved, the order turning each round, after one untimed start each), in the
same environment: a throwaway
home with a Sunday's settings and a stored key, under the offscreen platform and under an Xvfb display
started here and stopped by its process id. Run it under tests/harness, which provides the Secret Service
and the PulseAudio server the program talks to at start-up.

With LUMORA_STARTUP_STAMP set, both print "shown <ns>" on stderr once their window's first expose is
painted and flushed, and the program "ready <ns>" once what it left for after the first frame (microphones,
the stored key) has arrived; <ns> is CLOCK_MONOTONIC, which this script reads just before it starts them.
The shared objects mapped are counted from /proc at "ready", then the process is killed.

Another build's program (say one configured with -DLUMORA_HARDEN=OFF) is started in the same turns with
--also LABEL=BUILD_DIR, and its ratio given against the same hello-world.

Usage: tests/harness bench/startup.py BUILD_DIR [--runs N] [--platform offscreen|xvfb|both] [--also LABEL=DIR]"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def free_display():
    for number in range(140, 400):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise SystemExit("no free X display")


def start_xvfb():
    number = free_display()
    xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists("/tmp/.X11-unix/X%d" % number):
            return xvfb, ":%d" % number
        if xvfb.poll() is not None:
            break
        time.sleep(0.05)
    xvfb.kill()
    xvfb.wait()
    raise SystemExit("Xvfb did not start")


def shared_objects(pid):
    """The distinct shared objects mapped into the process."""
    found = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            path = line.split(None, 5)[-1].strip() if len(line.split(None, 5)) == 6 else ""
            if ".so" in os.path.basename(path):
                found.add(path)
    return len(found)


def one_start(program, env):
    """Milliseconds from exec to "shown" and to "ready", and the shared objects mapped then."""
    begin = time.monotonic_ns()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    shown = ready = None
    stages = {}
    try:
        for line in process.stderr:
            what, _, ns = line.strip().rpartition(" ")
            if what.startswith("stage ") and ns.isdigit():
                stages[what[6:]] = (int(ns) - begin) / 1e6
            elif what == "shown" and ns.isdigit():
                shown = (int(ns) - begin) / 1e6
            elif what == "ready" and ns.isdigit():
                ready = (int(ns) - begin) / 1e6
                break
        libraries = shared_objects(process.pid) if ready is not None else 0
    finally:
        process.kill()  # by its own handle; it has shown what it had to
        process.wait()
    if shown is None or ready is None:
        raise SystemExit("%s ended without its stamps" % program)
    return shown, ready, libraries, stages


def summary(values):
    return "median %6.1f ms (%.1f–%.1f)" % (statistics.median(values), min(values), max(values))


def run_platform(name, programs, env, runs):
    results = {label: [] for label in programs}
    for label, program in programs.items():
        one_start(program, env)  # untimed: the page cache and the GStreamer registry are warm after it
    # The order turns each round: a start right after another's window went away pays for the X server's
    # clean-up of it, and always the same program there would be always the one to pay.
    order = list(programs.items())
    for turn in range(runs):
        first = turn % len(order)
        for label, program in order[first:] + order[:first]:
            results[label].append(one_start(program, env))
    print("== %s, %d starts each, interleaved, in turning order" % (name, runs))
    for label, starts in results.items():
        print("%-8s shown %s  ready %s  shared objects %d" % (
            label, summary([s[0] for s in starts]), summary([s[1] for s in starts]), starts[-1][2]))
    # Marks of the stages, when a build prints them ("stage <name> <ns>"): medians from exec.
    for label, starts in results.items():
        for stage in starts[-1][3]:
            print("  %-8s %-28s %6.1f ms" % (label, stage, statistics.median(s[3].get(stage, 0) for s in starts)))
    hello = statistics.median(s[0] for s in results["hello"])
    for label, starts in results.items():
        if label == "hello":
            continue
        print("ratio    %-8s shown %.2f×  ready %.2f× (medians, against the hello-world's shown)" % (
            label, statistics.median(s[0] for s in starts) / hello, statistics.median(s[1] for s in starts) / hello))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--platform", choices=["offscreen", "xvfb", "both"], default="both")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=DIR",
                        help="another build's program, started in the same turns")
    args = parser.parse_args()
    if not os.environ.get("PULSE_SERVER"):
        raise SystemExit("run it under tests/harness")
    build = os.path.abspath(args.build)
    programs = {"hello": build + "/bench/bench_hello", "lumora": build + "/lumora"}
    for also in args.also:
        label, _, folder = also.partition("=")
        if not label or not folder or label in programs:
            raise SystemExit("--also wants LABEL=BUILD_DIR with a new label, not %r" % also)
        programs[label] = os.path.abspath(folder) + "/lumora"

    home = tempfile.mkdtemp(prefix="lumora-startup-")
    xvfb = None
    try:
        env = dict(os.environ, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", LANG="es_ES.UTF-8", LUMORA_STARTUP_STAMP="1")
        env.pop("LUMORA_TEST_MODE", None)
        # A Sunday's start: the first steps done, a microphone chosen, the key in the store; never the real service.
        os.makedirs(home + "/config/VeloraArvel")
        with open(home + "/config/VeloraArvel/NorvaSuite.conf", "w") as f:
            f.write("[General]\napi_host=127.0.0.1:9\nspeaks=es\ntarget=English\naudio_device=%s\n"
                    "checklist_done=true\n" % os.environ.get("LUMORA_TEST_MIC_NAME", ""))
        if subprocess.call([build + "/tests/lumora_store_key", "NorvaSuite/openai", "sk-bench"], env=env) != 0:
            raise SystemExit("could not store the key")
        if args.platform in ("offscreen", "both"):
            run_platform("offscreen", programs, dict(env, QT_QPA_PLATFORM="offscreen"), args.runs)
        if args.platform in ("xvfb", "both"):
            xvfb, display = start_xvfb()
            run_platform("Xvfb " + display, programs, dict(env, QT_QPA_PLATFORM="xcb", DISPLAY=display), args.runs)
    finally:
        if xvfb:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
