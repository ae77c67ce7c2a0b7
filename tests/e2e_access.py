#!/usr/bin/python3
"""The listeners' pages for everyone, in headless Chromium against the run hub (lumora_hub_rig) with captions
on: axe-core finds nothing serious or critical on the phone page (Spanish, English and Arabic, dark and
light, 360 x 640 and 390 x 844) nor on the overlay; the phone's texts follow its language; at 360 x 640 the
captions get at least 80% of the height, every control stays reachable with 44 px targets and the longest
language name wraps rather than being cut; larger text and a turned phone keep the reader at the newest
caption, or where they were, with the button to the newest whenever it is out of sight; the overlay names
the run's languages for a lang it does not have, draws a box with box=1 and keeps its older line readable.
Screenshots go to ARTIFACTS.
Usage: e2e_access.py HUB_RIG ARTIFACTS [AXE_JS]"""
import json
import os
import subprocess
import sys

hub_rig, artifacts = sys.argv[1:3]
top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
axe_js = sys.argv[3] if len(sys.argv) > 3 else top + "/build/npm/node_modules/axe-core/axe.min.js"
os.makedirs(artifacts, exist_ok=True)
sys.path.insert(0, os.path.join(top, "tests", "support"))
from program_rig import Rig, wait_for as waited  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

if not os.path.exists(axe_js):
    subprocess.check_call([top + "/tools/npm-install"])
with open(axe_js, encoding="utf-8") as f:
    axe_source = f.read()

rig = Rig("lumora-access-")
home, fail, wait_for = rig.home, rig.fail, rig.wait
hub, base, do = rig.start_hub(hub_rig, home + "/records")

# WCAG's smallest touch target, and the share of a small phone's height the captions must have.
TOUCH_PX = 44
CAPTIONS_SHARE = 0.8
SMALL, TALL = (360, 640), (390, 844)



heard = ["Bienvenidos a todos en esta mañana.", "Hoy leemos juntos el Salmo veintitrés, versículo por versículo.",
         "El Señor es mi pastor, nada me faltará.", "En lugares de delicados pastos me hará descansar.",
         "Junto a aguas de reposo me pastoreará.", "Confortará mi alma y me guiará por sendas de justicia.",
         "Aunque ande en valle de sombra de muerte, no temeré mal alguno.", "Porque tú estarás conmigo."]
english = ["Welcome, everyone, on this morning of worship together.",
           "Today we read Psalm twenty-three together, verse by verse, slowly.",
           "The Lord is my shepherd; I shall not want anything at all.",
           "He makes me lie down in green pastures, and there I rest.",
           "He leads me beside still waters, and he is with me there.",
           "He restores my soul and leads me in paths of righteousness.",
           "Even though I walk through the valley of the shadow of death, I fear no evil.",
           "For you are with me; your rod and your staff comfort me."]
portuguese = ["Bem-vindos a todos.", "Hoje lemos o Salmo 23.", "O Senhor é o meu pastor.", "Nada me faltará."]
do("start")
for n, text in enumerate(english):
    do("accept %d %s" % (n, heard[n]), "show %d English %s" % (n, text))
    if n < len(portuguese):
        do("show %d Portuguese %s" % (n, portuguese[n]))


def axe(browser, where):
    """The serious and critical findings, as 'rule: element', the experimental rules too (label-content-name-mismatch
    is one); every rule found is printed."""
    browser.set_script_timeout(60)
    if not browser.execute_script("return !!window.axe"):
        browser.execute_script(axe_source)
    found = browser.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations'], rules: Object.fromEntries("
        " axe.getRules(['experimental']).map(rule => [rule.ruleId, {enabled: true}]))})"
        ".then(r => done(r.violations.map(v =>"
        " ({id: v.id, impact: v.impact, nodes: v.nodes.map(n => n.target.join(' '))}))),"
        " e => done([{id: 'axe failed: ' + e, impact: 'critical', nodes: []}]));")
    print("axe %s: %s" % (where, ", ".join("%s (%s)" % (v["id"], v["impact"]) for v in found) or "nothing"))
    return ["%s: %s" % (v["id"], v["nodes"]) for v in found if v["impact"] in ("serious", "critical")]


def captions_shown(browser):
    return browser.execute_script("return Array.from(document.querySelectorAll('#captions p[data-n]'),"
                                  " p => p.textContent)")


def open_tools(browser):
    if browser.execute_script("return getComputedStyle(document.getElementById('toolsButton')).display !== 'none'"
                              " && document.getElementById('toolsButton').getAttribute('aria-expanded') !== 'true'"):
        browser.find_element("id", "toolsButton").click()


# Where the reader is, read in one go: at the end, the newest caption's end in sight, the button shown.
PLACE = """const newest = document.querySelector('#captions p.newest').getBoundingClientRect();
const under = document.getElementById('top').getBoundingClientRect().bottom;
const first = Array.from(document.querySelectorAll('#captions p[data-n]'))
    .find(p => p.getBoundingClientRect().bottom > under);
return {atEnd: innerHeight + scrollY >= document.documentElement.scrollHeight - 2,
        newestInSight: newest.bottom <= innerHeight && newest.bottom > under,
        button: !document.getElementById('newer').hidden, first: first && first.dataset.n, scrollY: scrollY};"""


def place(browser):
    return browser.execute_script(PLACE)


def expect_place(browser, what, test):
    if not waited(lambda: test(place(browser)), 5, 0.2):
        fail("%s: %r" % (what, place(browser)))


def turn(browser, width, height):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True})


class Closed:
    """A phone closed early (the server takes 20 connections from one address), kept in its place in the rig's
    list so that the next phone gets a profile of its own."""
    def quit(self):
        pass

    def get_log(self, kind):
        return []


def close(browser):
    browser.quit()
    rig.browsers[rig.browsers.index(browser)] = Closed()


problems = []
title = {"es": "Subtítulos en vivo", "en": "Live captions", "ar": "ترجمة مباشرة"}
for locale in ["es", "en", "ar"]:
    for width, height in [SMALL, TALL]:
        where = "phone %s %dx%d" % (locale, width, height)
        phone = rig.phone(locale, width, height)
        phone.get(base + "/?lang=English")
        if not waited(lambda: captions_shown(phone) == english, 20, 0.2):
            fail("%s shows %r" % (where, captions_shown(phone)))
        told = phone.execute_script("return [document.documentElement.lang, document.documentElement.dir,"
                                    " document.getElementById('heading').textContent]")
        if told != [locale, "rtl" if locale == "ar" else "ltr", title[locale]]:
            fail("%s is not in the phone's language: %r" % (where, told))
        problems += ["%s dark: %s" % (where, p) for p in axe(phone, where + " dark")]
        phone.save_screenshot("%s/phone-access-%s-%dx%d.png" % (artifacts, locale, width, height))

        if (width, height) == SMALL:
            # The longest name, the original's: it wraps in its box, and the captions keep their share.
            Select(phone.find_element("id", "language")).select_by_value("Original")
            wait_for(lambda: captions_shown(phone) == heard, 20, "the original's captions on " + where)
            room = phone.execute_script(
                "const chosen = document.getElementById('chosen'), select = document.getElementById('language');"
                "return {name: chosen.textContent, option: select.options[select.selectedIndex].textContent,"
                " scroll: chosen.scrollWidth, client: chosen.clientWidth, height: innerHeight,"
                " header: document.getElementById('top').getBoundingClientRect().bottom};")
            if room["name"] != room["option"] or room["scroll"] > room["client"]:
                fail("%s cuts the language's name: %r" % (where, room))
            if room["height"] - room["header"] < CAPTIONS_SHARE * room["height"]:
                fail("%s leaves the captions too little room: %r" % (where, room))
            phone.save_screenshot("%s/phone-access-%s-%dx%d-original.png" % (artifacts, locale, width, height))
            open_tools(phone)
            targets = phone.execute_script(
                "return ['toolsButton', 'smaller', 'larger', 'theme', 'speak'].map(id => document.getElementById(id))"
                ".concat([document.querySelector('.choose')]).filter(e => !e.hidden).map(e => {"
                " const r = e.getBoundingClientRect(); const hit = document.elementFromPoint("
                "  r.left + r.width / 2, r.top + r.height / 2);"
                " return [e.id || e.className, Math.round(r.width), Math.round(r.height),"
                "  r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight && e.contains(hit) ||"
                "  e.querySelector('select') === hit]; })")
            small = [t for t in targets if t[1] < TOUCH_PX or t[2] < TOUCH_PX or not t[3]]
            if small or len(targets) < 5:
                fail("%s: controls out of reach or under %d px: %r" % (where, TOUCH_PX, targets))
        else:
            open_tools(phone)
        phone.find_element("id", "theme").click()
        if phone.execute_script("return document.body.className") != "light":
            fail(where + ": the light theme did not come on")
        problems += ["%s light: %s" % (where, p) for p in axe(phone, where + " light (tools open)")]
        phone.save_screenshot("%s/phone-access-%s-%dx%d-light.png" % (artifacts, locale, width, height))
        if (locale, width, height) == ("es",) + SMALL:
            reader = phone
        else:
            close(phone)

# The page's words for fifteen languages, an unknown one in English, traditional Chinese in English too.
page_languages = {"pt-BR": "pt", "fr-FR": "fr", "de-DE": "de", "it-IT": "it", "ko-KR": "ko", "zh-CN": "zh-Hans",
                  "ja-JP": "ja", "ru-RU": "ru", "uk-UA": "uk", "ht": "ht", "fil-PH": "tl", "tl": "tl", "vi-VN": "vi",
                  "sw-KE": "en", "zh-TW": "en", "es-MX": "es"}
for tag, expected in page_languages.items():
    reader.execute_cdp_cmd("Emulation.setUserAgentOverride",
                           {"userAgent": reader.execute_script("return navigator.userAgent"), "acceptLanguage": tag})
    reader.get(base + "/?lang=English")
    told = reader.execute_script("return [document.documentElement.lang, document.getElementById('heading')"
                                 ".textContent, document.getElementById('chooseLabel').textContent]")
    english_words = told[1:] == [title["en"], "Language"]
    if told[0] != expected or english_words != (expected == "en"):
        fail("a phone in %s gets the page in %r" % (tag, told))
reader.execute_cdp_cmd("Emulation.setUserAgentOverride",
                       {"userAgent": reader.execute_script("return navigator.userAgent"), "acceptLanguage": "es"})
reader.get(base + "/?lang=English")
wait_for(lambda: captions_shown(reader) == english, 20, "the captions again")

# Larger text at the newest caption: still at the newest; so after the phone turns, and back.
reader.execute_script("window.scrollTo(0, document.documentElement.scrollHeight)")
expect_place(reader, "at the end", lambda p: p["atEnd"] and p["newestInSight"] and not p["button"])
open_tools(reader)
for _ in range(3):
    reader.find_element("id", "larger").click()
expect_place(reader, "after A+ at the newest", lambda p: p["atEnd"] and p["newestInSight"] and not p["button"])
turn(reader, SMALL[1], SMALL[0])
expect_place(reader, "turned at the newest", lambda p: p["atEnd"] and p["newestInSight"] and not p["button"])
turn(reader, *SMALL)
expect_place(reader, "turned back at the newest", lambda p: p["atEnd"] and p["newestInSight"] and not p["button"])

# Read back: the button shows once the newest is out of sight, and stays after a new caption and a turn; the
# line being read stays the first one in sight.
reader.execute_script("window.scrollTo(0, 0)")
expect_place(reader, "scrolled up", lambda p: p["button"] and p["first"] == "0")
do("accept 8 Y tu vara y tu cayado me infundirán aliento.", "show 8 English Your rod and your staff comfort me.")
wait_for(lambda: len(captions_shown(reader)) == 9, 10, "the new caption")
expect_place(reader, "a new caption while reading back", lambda p: p["button"] and p["first"] == "0" and
             p["scrollY"] == 0)
reader.find_element("id", "larger").click()
expect_place(reader, "after A+ while reading back", lambda p: p["button"] and p["first"] == "0")
reader.execute_script("window.scrollTo(0, document.documentElement.scrollHeight / 3)")
expect_place(reader, "reading the middle", lambda p: p["button"] and p["first"] not in (None, "0"))
reading = place(reader)["first"]
turn(reader, SMALL[1], SMALL[0])
expect_place(reader, "turned while reading back", lambda p: p["button"] and p["first"] == reading)
turn(reader, *SMALL)
reader.find_element("id", "newer").click()
expect_place(reader, "the button to the newest", lambda p: p["atEnd"] and p["newestInSight"] and not p["button"])


# The overlay: a lang the run does not have is said, with the ones it has; box=1 draws a box; the older line
# reads at WCAG AA against its outline; axe finds nothing serious.
def overlay_state(browser):
    return browser.execute_script(
        "const setup = document.getElementById('setup');"
        "const lines = Array.from(document.querySelectorAll('#lines p'), p => {"
        " const s = getComputedStyle(p); return {text: p.textContent, color: s.color, background:"
        " s.backgroundColor, shadow: s.textShadow}; });"
        "return {lang: document.documentElement.lang, setup: setup.hidden ? null :"
        " Array.from(setup.children, p => [p.lang, p.textContent]), lines: lines};")


def contrast_on_black(css):
    rgb = [int(float(v)) for v in css[css.index("(") + 1:-1].split(",")[:3]]
    lin = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in (v / 255 for v in rgb)]
    return (0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2] + 0.05) / 0.05


# The hall's style as the program sends it with its default look (RunHub's overlayStyle); the rig sends none, so
# the test hands it to the overlay through the overlay's own socket.
HALL_STYLE = {"type": "style", "font": "Arial", "size": 64, "bold": True, "text": "rgba(255, 255, 255, 1.000)",
              "older": "rgba(200, 210, 220, 0.667)", "box": "rgba(0, 0, 0, 0.000)", "shadow": True, "align": "left"}
overlay = rig.phone("es", 1920, 1080)
overlay.execute_cdp_cmd("Emulation.setDefaultBackgroundColorOverride", {"color": {"r": 96, "g": 120, "b": 88, "a": 1}})
overlay.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
    "window.WebSocket = class extends WebSocket {"
    " constructor(url) { super(url); window.overlaySocket = this; } };")})
overlay.get(base + "/overlay?lang=xx")
wait_for(lambda: overlay_state(overlay)["setup"], 15, "the overlay's word on an unknown lang")
said = overlay_state(overlay)
listed = "en, pt, es (Original)"
if [line[0] for line in said["setup"]] != ["en", "es"] or any(listed not in line[1] or "lang=xx" not in line[1]
                                                               for line in said["setup"]) or said["lines"]:
    fail("the overlay on an unknown lang shows %r" % said)
problems += ["overlay lang=xx: %s" % p for p in axe(overlay, "overlay lang=xx")]
overlay.save_screenshot(artifacts + "/overlay-unknown-lang-1920x1080.png")
for query, shot in [("lang=pt", "overlay-1920x1080.png"), ("lang=pt&box=1", "overlay-box-1920x1080.png")]:
    overlay.get(base + "/overlay?" + query)
    wait_for(lambda: [line["text"] for line in overlay_state(overlay)["lines"]] == portuguese[2:], 15,
             "the overlay's lines with " + query)
    overlay.execute_script("overlaySocket.onmessage({data: arguments[0]})", json.dumps(HALL_STYLE))
    look = overlay_state(overlay)
    older, newest = look["lines"]
    if older["color"] == newest["color"] or newest["color"] != "rgb(255, 255, 255)":
        fail("the overlay does not follow the hall's colours: %r" % look)
    boxed = [float(line["background"].rstrip(")").split(",")[3]) if line["background"].startswith("rgba") else
             1.0 if line["background"] != "transparent" else 0.0 for line in look["lines"]]
    if look["lang"] != "pt" or contrast_on_black(older["color"]) < 4.5 or older["shadow"].count("rgb") < 8:
        fail("the overlay with %s: %r" % (query, look))
    if ("box=1" in query) != all(alpha >= 0.5 for alpha in boxed):
        fail("the overlay's box with %s: %r" % (query, look))
    problems += ["overlay %s: %s" % (query, p) for p in axe(overlay, "overlay " + query)]
    overlay.save_screenshot(artifacts + "/" + shot)

if problems:
    fail("axe finds:\n  " + "\n  ".join(problems))
rig.stop_all()
print("1 passed, 0 failed")
