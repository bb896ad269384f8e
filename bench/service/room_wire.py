# SPDX-License-Identifier: MIT
"""What the load scripts of this folder share: starting vorel-service on a database file, and
the room wire's signed, length-prefixed client messages."""
import hashlib
import json
import struct
import subprocess


def start_service(binary, database):
    """The service on free loopback ports with the demo rooms; gives (process, http, room)."""
    process = subprocess.Popen(
        [binary, "--db", database, "--seed", "demo", "--demo-keyword", "bench"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    http = int(process.stdout.readline().split()[1])
    room = int(process.stdout.readline().split()[1])
    return process, http, room


def value_text(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def sign(code, data, request):
    fields = sorted(f"{key}:{value_text(value)}" for key, value in request.items())
    serial = f"{code},{'null' if data is None else data},[{','.join(fields)}]"
    return hashlib.md5(serial.encode()).hexdigest()


def frame(code, data, request):
    text = json.dumps({"sign": sign(code, data, request), "code": code, "data": data,
                       "request": request}).encode()
    return struct.pack(">H", len(text)) + text
