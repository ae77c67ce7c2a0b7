#!/usr/bin/python3
"""The congregation's phones with the real program: it runs a speech file against the local test service
with the phones' server on; a headless Chromium opens the phone page as a phone would (390 x 844), chooses
a language and must show that language's captions in order, in the phone's own language, remembered after
a reload; the livestream overlay shows the last two in the hall's style. The QR code is read off a
screenshot of the operator window and must give the join address. Screenshots go to ARTIFACTS.
Usage: e2e_phones.py LUMORA STORE_KEY SERVICE FIXTURES ARTIFACTS"""
import os
import subprocess
import sys
import time
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

lumora, store_key, service_script, fixtures, artifacts = sys.argv[1:6]
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from program_rig import SAID as said, Rig, free_port, wait_for as waited  # noqa: E402

rig = Rig("lumora-phones-")
home, log, fail, wait_for, phone = rig.home, rig.log, rig.fail, rig.wait, rig.phone
port = rig.start_service(service_script, fixtures, said)

phones = free_port()
display = rig.start_program(lumora, store_key,
                            "[General]\napi_host=127.0.0.1:%d\napi_ca=%s\nspeaks=es\ntarget=English\n"
                            "also_translate=Portuguese, Arabic\nlisteners_on=true\nlisteners_port=%d\n"
                            "listeners_interface=127.0.0.1\n" % (port, fixtures + "/tls/ca.pem", phones),
                            fixtures, 140 + os.getpid() % 50)
if not display:
    fail("could not store the key")
base = "http://127.0.0.1:%d" % phones


def answers():
    try:
        return urllib.request.urlopen(base + "/", timeout=2).status == 200
    except OSError:
        return False


wait_for(answers, 20, "the phones' server")
time.sleep(1)
shot = home + "/operator.png"
subprocess.call(["import", "-display", display, "-window", "root", shot])
decoded = subprocess.run(["zbarimg", "--raw", "-q", shot], capture_output=True, text=True).stdout.strip()
if decoded != base + "/":
    fail("the operator window's QR code reads %r, not %r" % (decoded, base + "/"))


def shown(browser):
    # In one go, as the page may replace what it shows between two questions from here.
    return browser.execute_script(
        "return Array.from(document.querySelectorAll('#captions p:not(.waiting)'), p => p.innerText)")


def follows(browser, prefix, count):
    expected = [prefix + s for s in said[:count]]
    if not waited(lambda: shown(browser)[:count] == expected, 30, 0.2):
        fail("the page shows %r, not %r" % (shown(browser), expected))


# A Spanish phone: its texts in Spanish, the run's languages to choose from, Portuguese in spoken order.
spanish = phone("es")
spanish.get(base + "/")
wait_for(lambda: len(spanish.find_elements(By.CSS_SELECTOR, "#language option")) == 4, 15, "the languages")
if spanish.find_element(By.ID, "chooseLabel").text != "Idioma":
    fail("the page is not in the phone's language")
offered = [o.get_attribute("value") for o in spanish.find_elements(By.CSS_SELECTOR, "#language option")]
if offered != ["English", "Portuguese", "Arabic", "Original"]:
    fail("languages offered: %r" % offered)
Select(spanish.find_element(By.ID, "language")).select_by_value("Portuguese")
follows(spanish, "PO: ", 4)
wait_for(lambda: "live" in spanish.find_element(By.ID, "connection").get_attribute("class"), 5, "live")
spanish.save_screenshot(artifacts + "/phone-es-390x844.png")
# Come back later: the same language, the same captions, none twice.
spanish.refresh()
wait_for(lambda: len(shown(spanish)) == 4, 15, "the captions after a reload")
if Select(spanish.find_element(By.ID, "language")).first_selected_option.get_attribute("value") != "Portuguese":
    fail("the language was not remembered")
follows(spanish, "PO: ", 4)

# An English phone, light theme, larger text, Arabic laid out right to left.
english = phone("en-US")
english.get(base + "/")
wait_for(lambda: len(english.find_elements(By.CSS_SELECTOR, "#language option")) == 4, 15, "the languages")
if english.find_element(By.ID, "chooseLabel").text != "Language":
    fail("the page is not in English")
names = [o.text for o in english.find_elements(By.CSS_SELECTOR, "#language option")]
if names[3] != "Original, untranslated (Spanish)" or names[2] != "Arabic":
    fail("language names: %r" % names)
Select(english.find_element(By.ID, "language")).select_by_value("Arabic")
follows(english, "AR: ", 4)
if english.find_element(By.ID, "captions").get_attribute("dir") != "rtl":
    fail("Arabic is not laid out right to left")
english.find_element(By.ID, "theme").click()
english.find_element(By.ID, "larger").click()
if english.execute_script("return document.body.className") != "light":
    fail("the light theme did not come on")
english.save_screenshot(artifacts + "/phone-en-light-390x844.png")

# The livestream overlay: transparent, the last two captions, the hall's font and colours.
overlay = phone("es", 1280, 720)
overlay.get(base + "/overlay?lang=en")
last_two = ["EN: " + s for s in said[2:]]
# Read in the page in one go: the overlay replaces its lines as captions come, and an element read one at a
# time from here may be gone by the time it is asked for its text.
def overlay_lines():
    return overlay.execute_script("return Array.from(document.querySelectorAll('#lines p'), p => p.innerText)")


if not waited(lambda: overlay_lines() == last_two, 15, 0.2):
    fail("the overlay shows %r" % overlay_lines())
look = overlay.execute_script(
    "const p = document.querySelectorAll('#lines p'); const s = getComputedStyle(p[1]);"
    "return [getComputedStyle(document.body).backgroundColor, s.color, s.fontFamily, s.textShadow];")
if look[0] != "rgba(0, 0, 0, 0)" or look[1] != "rgb(255, 255, 255)" or "Arial" not in look[2] or look[3] == "none":
    fail("the overlay's look: %r" % look)
overlay.execute_cdp_cmd("Emulation.setDefaultBackgroundColorOverride", {"color": {"r": 40, "g": 90, "b": 60, "a": 1}})
overlay.save_screenshot(artifacts + "/overlay-1280x720.png")

wait_for(lambda: "UI: Archivo terminado." in log(), 60, "the end of the file")
lines = log()
rig.stop_all()
if not any(l.startswith("Teléfonos: servidor en el puerto %d" % phones) for l in lines):
    fail("the server's start was not logged")
print("1 passed, 0 failed")
