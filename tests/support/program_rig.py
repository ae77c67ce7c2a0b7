"""What the scripts that run the real program share: a private home for its settings and log, the
processes started (stopped in reverse order, by their own handles), the program's log lines, waiting."""
import os
import subprocess
import tempfile
import time


class Rig:
    def __init__(self, prefix):
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.home + "/config", XDG_DATA_HOME=self.home + "/data",
                        LANG="es_ES.UTF-8")
        self.log_path = self.home + "/data/VeloraArvel/NorvaSuite/Lumora.log"
        self.started = []

    def stop_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()

    def start_program(self, lumora, store_key, settings, fixtures, display_number):
        """Writes the settings, stores the test key, and starts the real program under an Xvfb display of its
        own with the automatic test on the speech fixture; returns the display, or None when the key could
        not be stored."""
        os.makedirs(self.home + "/config/VeloraArvel", exist_ok=True)
        with open(self.home + "/config/VeloraArvel/NorvaSuite.conf", "w") as f:
            f.write(settings)
        if subprocess.call([store_key, "NorvaSuite/openai", "sk-e2e-prueba"], env=self.env) != 0:
            return None
        display = ":%d" % display_number
        self.started.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x950x24", "-nolisten", "tcp"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        env = dict(self.env, DISPLAY=display, QT_QPA_PLATFORM="xcb", LUMORA_TEST_FILE=fixtures + "/speech.wav")
        env.pop("LUMORA_TEST_MODE", None)
        self.started.append(subprocess.Popen([lumora], env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        return display

    def log(self):
        """The program's log lines without their time stamps."""
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [line.rstrip("\n")[25:] for line in f]
        except OSError:
            return []


def wait_for(test, seconds, step=0.05):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if test():
            return True
        time.sleep(step)
    return False
