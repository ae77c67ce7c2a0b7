#!/usr/bin/python3
"""A local stand-in for the speech and translation service, for tests only.

One TLS port on 127.0.0.1 serves the realtime WebSocket ("GET /v1/realtime") and HTTPS
("GET /v1/models/...", "POST /v1/responses"). The test drives it through standard input, one JSON
command per line, and reads what it received from standard output, one JSON event per line.
The WebSocket side is aiohttp's own implementation, so the client is checked by another parser.
"""
import argparse
import asyncio
import base64
import hashlib
import json
import random
import re
import ssl
import sys
import time

from aiohttp import WSMsgType, web

state = {
    "upgrade": "accept",      # accept | refuse | bad-accept | stall | split | endless-head
    "continuous": "accept",   # accept | refuse: answer to a continuous session.update
    "turn": "accept",         # accept | refuse: answer to a turn-mode session.update
    "models_status": 200,     # 0: never answer; -1: a response head that never ends
    "translate": "echo",      # echo: "EN: " + the NEW sentence, unless a scripted reply is queued
    "after_session": [],      # messages sent, 300 ms apart, once a session is confirmed
    "refusal": "session refused by the test service",  # the error message of a refused session
    # Per requested language, random answers: {"French": {"delay_ms": [0, 200], "fail": 0.3, "status": 500,
    # "never": 0.1}}; a language not named here is answered at once. "seed" makes them repeatable.
    "languages": {},
    "seed": 0,
    # Sentences heard while the client appends audio: {"deltas": [...], "every_ms": 3000, "completed": false},
    # one a tick, round and round; set by the "speak" command. None: only what the test sends.
    "speak": None,
}
last_append = 0.0     # monotonic time of the latest audio appended
answering = {}        # translation requests being answered now, by id (a request is not hashable)
rng = random.Random(0)
replies = []          # scripted replies for POST /v1/responses, used in order
sockets = []          # open WebSocket responses, newest last
pcm_out = None


def emit(**event):
    sys.stdout.write(json.dumps(event, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def current():
    return sockets[-1] if sockets else None


async def realtime(request):
    emit(event="upgrade", path=request.path_qs, headers=dict(request.headers))
    mode = state["upgrade"]
    if mode == "refuse":
        return web.Response(status=403, text="Forbidden: " + "x" * 500)
    if mode == "split":
        # A correct 101 written in pieces, the last one carrying the first frame too.
        key = request.headers.get("Sec-WebSocket-Key", "")
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
        head = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        event = json.dumps({"type": "session.updated"}).encode()
        pieces = [head[:20], head[20:-3], head[-3:] + bytes([0x81, len(event)]) + event]
        for piece in pieces:
            request.transport.write(piece)
            await asyncio.sleep(0.05)
        await asyncio.sleep(3600)
        return web.Response(status=500)
    if mode == "endless-head":
        # A status line, then header lines for ever: the head never ends.
        request.transport.write(b"HTTP/1.1 101 Switching Protocols\r\n")
        while request.transport is not None and not request.transport.is_closing():
            request.transport.write(b"X-Filler: " + b"a" * 1000 + b"\r\n")
            await asyncio.sleep(0.005)
        return web.Response(status=500)
    if mode in ("stall", "bad-accept"):
        if mode == "bad-accept":
            request.transport.write(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                    b"Connection: Upgrade\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n")
        await asyncio.sleep(3600)
        return web.Response(status=500)
    ws = web.WebSocketResponse(autoping=False, max_msg_size=64 * 1024 * 1024)
    await ws.prepare(request)
    sockets.append(ws)
    emit(event="ws_open")
    if state["speak"]:
        asyncio.ensure_future(speak(ws))
    try:
        async for msg in ws:
            if msg.type == WSMsgType.TEXT:
                on_text(ws, msg.data)
            elif msg.type == WSMsgType.PONG:
                emit(event="pong", data=msg.data.decode("latin-1"))
            elif msg.type == WSMsgType.PING:
                await ws.pong(msg.data)
            elif msg.type in (WSMsgType.CLOSE, WSMsgType.ERROR):
                break
    finally:
        if ws in sockets:
            sockets.remove(ws)
        emit(event="ws_closed")
    return ws


def on_text(ws, text):
    global last_append
    try:
        message = json.loads(text)
    except ValueError:
        emit(event="ws_bad_json", data=text[:200])
        return
    kind = message.get("type")
    if kind == "input_audio_buffer.append":
        last_append = time.monotonic()
        audio = base64.b64decode(message["audio"])
        if pcm_out:
            pcm_out.write(audio)
            pcm_out.flush()
        emit(event="append", bytes=len(audio))
        return
    emit(event="ws_text", data=text)
    if kind == "session.update":
        turn = message["session"]["audio"]["input"]["turn_detection"] is not None
        if state["turn" if turn else "continuous"] == "accept":
            asyncio.ensure_future(confirm(ws))
        else:
            asyncio.ensure_future(ws.send_str(json.dumps(
                {"type": "error", "error": {"message": state["refusal"]}})))


async def confirm(ws):
    await ws.send_str(json.dumps({"type": "session.updated"}))
    for text in state["after_session"]:
        await asyncio.sleep(0.3)
        await ws.send_str(text)


async def speak(ws):
    """Says the scripted sentences on this socket, one every every_ms, while audio keeps coming: a sermon
    heard for as long as the client streams, each as a transcription delta (and its completed event)."""
    said = 0
    while not ws.closed and state["speak"]:
        script = state["speak"]
        await asyncio.sleep(script.get("every_ms", 3000) / 1000.0)
        # Silence when the client stopped appending: the run ended or paused.
        if ws.closed or time.monotonic() - last_append > 1.0 or not script.get("deltas"):
            continue
        text = script["deltas"][said % len(script["deltas"])]
        item = "item_speak_%d" % said
        said += 1
        await ws.send_str(json.dumps({"type": "conversation.item.input_audio_transcription.delta", "item_id": item,
                                      "delta": text}))
        if script.get("completed"):
            await ws.send_str(json.dumps({"type": "conversation.item.input_audio_transcription.completed",
                                          "item_id": item, "transcript": text}))
        emit(event="spoke", n=said)


async def models(request):
    emit(event="http", method="GET", path=request.path, headers=dict(request.headers))
    status = state["models_status"]
    if status == 0:  # never answer: the client's time-out decides
        await asyncio.sleep(3600)
    if status == -1:
        await endless_head(request)
    return web.json_response({"id": request.match_info["model"]} if status == 200 else {"error": {"code": "x"}},
                             status=status)


async def endless_head(request):
    request.transport.write(b"HTTP/1.1 200 OK\r\n")
    while request.transport is not None and not request.transport.is_closing():
        request.transport.write(b"X-Filler: " + b"a" * 4000 + b"\r\n")
        await asyncio.sleep(0.001)
    await asyncio.sleep(3600)


async def trickle(request, body, gap_ms):
    """A correct reply whose body arrives one byte at a time, gap_ms apart."""
    response = web.StreamResponse(status=200, headers={"Content-Type": "application/json"})
    response.enable_chunked_encoding()
    await response.prepare(request)
    try:
        for byte in body:
            await response.write(bytes([byte]))
            await asyncio.sleep(gap_ms / 1000.0)
        await response.write_eof()
    except ConnectionResetError:
        pass  # the client gave up, as it should
    return response


def translation(text):
    return {"output": [{"type": "message", "content": [{"type": "output_text", "text": text}]}]}


def language_of(body):
    """The language a translation request asks for, as its instructions name it."""
    found = re.search(r"into natural, fluent (.+?) as a skilled", body.get("instructions", ""))
    return found.group(1) if found else ""


def scripted_for(language):
    """The first scripted reply for this language (or for any), taken from the list."""
    for i, reply in enumerate(replies):
        if reply.get("language", language) == language:
            return replies.pop(i)
    return None


async def responses(request):
    body = await request.text()
    answering[id(request)] = request
    try:
        return await answer(request, body)
    finally:
        del answering[id(request)]


def in_flight():
    """Requests being answered whose client still waits (a client that gave up has closed its connection)."""
    return sum(1 for r in answering.values() if r.transport is not None and not r.transport.is_closing())


async def answer(request, body):
    parsed = json.loads(body) if body.startswith("{") else {}
    language = language_of(parsed)
    sentence = parsed.get("input", "").rsplit("NEW sentence: ", 1)[-1]
    emit(event="http", method="POST", path=request.path, headers=dict(request.headers), body=body,
         language=language, in_flight=in_flight(), monotonic_ns=time.monotonic_ns())
    reply = scripted_for(language)
    if reply is None:
        reply = {}
        faults = state["languages"].get(language)
        if faults:
            low, high = faults.get("delay_ms", [0, 0])
            reply["delay_ms"] = rng.uniform(low, high)
            roll = rng.random()
            if roll < faults.get("never", 0):
                reply["never"] = True
            elif roll < faults.get("never", 0) + faults.get("fail", 0):
                reply["status"] = faults.get("status", 500)
    fate = 0 if reply.get("never") else reply.get("status", 200)
    emit(event="answer", language=language, sentence=sentence, status=fate)
    await asyncio.sleep(reply.get("delay_ms", 0) / 1000.0)
    if reply.get("never"):
        await asyncio.sleep(3600)
    if "status" in reply and reply["status"] != 200:
        return web.Response(status=reply["status"], text=reply.get("body", "{}"), content_type="application/json")
    if "fill" in reply:  # an enormous body that is not JSON
        return web.Response(status=200, text="x" * reply["fill"], content_type="application/json")
    if "fill_text" in reply:  # an enormous, well-formed translation
        return web.json_response(translation("x" * reply["fill_text"]))
    if "trickle_ms" in reply:
        return await trickle(request, json.dumps(translation("EN: slowly")).encode(), reply["trickle_ms"])
    if "raw" in reply:
        return web.Response(status=200, text=reply["raw"], content_type="application/json")
    text = reply.get("text")
    if text is None:  # the sentence, marked with its language: "EN: ...", "FR: ..."
        text = (language[:2].upper() or "EN") + ": " + sentence
    emit(event="answered", monotonic_ns=time.monotonic_ns())
    return web.json_response(translation(text))


async def command(line):
    cmd = json.loads(line)
    name = cmd.pop("cmd")
    ws = current()  # a response object is a mapping: test it against None, not for truth
    if name == "set":
        state.update(cmd)
        if "seed" in cmd:
            rng.seed(cmd["seed"])
    elif name == "speak":
        # Started on the open socket now, and on each socket opened later.
        started = bool(state["speak"])
        state["speak"] = cmd
        if ws is not None and not started:
            asyncio.ensure_future(speak(ws))
    elif name == "reply":
        replies.append(cmd)
    elif name == "send" and ws is not None:
        await ws.send_str(cmd["text"])
    elif name == "raw" and ws is not None:
        # Bytes written as they are: split frames, masked frames, fragments, huge lengths.
        for piece in cmd["hex"]:
            ws._req.transport.write(bytes.fromhex(piece))
            await asyncio.sleep(cmd.get("gap_ms", 20) / 1000.0)
    elif name == "ping" and ws is not None:
        await ws.ping(cmd.get("data", "").encode("latin-1"))
    elif name == "close" and ws is not None:
        await ws.close()
    elif name == "drop" and ws is not None:
        ws._req.transport.abort()
    emit(event="done", cmd=name, monotonic_ns=time.monotonic_ns())


async def main():
    global pcm_out
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--pcm-out")
    args = parser.parse_args()
    if args.pcm_out:
        pcm_out = open(args.pcm_out, "wb")

    app = web.Application()
    app.router.add_get("/v1/realtime", realtime)
    app.router.add_get("/v1/models/{model}", models)
    app.router.add_post("/v1/responses", responses)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    runner = web.AppRunner(app, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=context)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    emit(event="listening", port=port)

    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break  # the test ended: stop by ourselves
        if line.strip():
            try:
                await command(line.decode("utf-8"))
            except Exception as error:  # a bad command must not end the service mid-test
                emit(event="command_error", error=repr(error))
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
