#!/usr/bin/env python3
"""Opens a page in a headless Firefox of its own and, once the page's title is "done" (as
drive.js leaves it), prints the text of its #result and, given a file name, saves a screenshot of
the viewport there. Firefox is driven through Marionette, its own protocol, which needs nothing
but a socket. Usage: firefox.py URL WIDTHxHEIGHT [SCREENSHOT.png]"""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def main():
    url, size = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    width, height = (int(n) for n in size.split("x"))
    profile = tempfile.mkdtemp(prefix="xsi0-firefox.")
    # A port of its own, so that a Firefox already running elsewhere is never the one driven.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    with open(os.path.join(profile, "user.js"), "w") as prefs:
        prefs.write(f'user_pref("marionette.port", {port});\n')
    firefox = subprocess.Popen(
        ["firefox-esr", "--headless", "--marionette", "--no-remote", "--profile", profile],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env={**os.environ, "HOME": profile})
    try:
        for _ in range(300):
            try:
                connection = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.1)
        else:
            sys.exit("firefox.py: Firefox's Marionette did not answer")
        stream = connection.makefile("rb")

        def receive():
            length = b""
            while not length.endswith(b":"):
                length += stream.read(1)
            return json.loads(stream.read(int(length[:-1])))

        receive()  # the greeting
        serial = 0

        def command(name, parameters=None):
            nonlocal serial
            serial += 1
            data = json.dumps([0, serial, name, parameters or {}]).encode()
            connection.sendall(str(len(data)).encode() + b":" + data)
            _, _, error, answer = receive()
            if error:
                raise RuntimeError(f"{name}: {error}")
            return answer

        command("WebDriver:NewSession", {"capabilities": {}})
        # The window holds its (headless) frame besides the viewport: grown until the viewport
        # is the size asked.
        command("WebDriver:SetWindowRect", {"width": width, "height": height})
        inner = command("WebDriver:ExecuteScript",
                        {"script": "return [innerWidth, innerHeight]", "args": []})["value"]
        command("WebDriver:SetWindowRect",
                {"width": 2 * width - inner[0], "height": 2 * height - inner[1]})
        command("WebDriver:Navigate", {"url": url})
        for _ in range(600):
            if command("WebDriver:GetTitle")["value"] == "done":
                break
            time.sleep(0.1)
        print(command("WebDriver:ExecuteScript", {
            "script": "const r = document.getElementById('result'); return r && r.textContent",
            "args": []})["value"])
        if screenshot:
            image = command("WebDriver:TakeScreenshot", {"full": False})["value"]
            with open(screenshot, "wb") as out:
                out.write(base64.b64decode(image))
    finally:
        firefox.kill()
        firefox.wait()
        shutil.rmtree(profile, ignore_errors=True)


main()
