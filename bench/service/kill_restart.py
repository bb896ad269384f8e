#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""kill -9 of a running vorel-service under a drawing round, again and again, on loopback.

Starts the service on a database file, lets one member draw 50 strokes a second into the open demo
room for a random 0.5 to 3 s, kills the service with SIGKILL without warning, starts it again on the
same file and has a late joiner count the strokes of the round it is sent. Every stroke whose echo
the member had received (an acknowledged stroke) must be among them. Bounded: --kills cycles.

    bench/service/kill_restart.py build/ci/service/vorel-service [--kills 10]
"""
import argparse
import json
import os
import random
import select
import signal
import socket
import tempfile
import time
import urllib.request

from room_wire import frame, start_service


class Member:
    def __init__(self, port, key):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""
        self.socket.sendall(frame("join", None, {"roomName": "1_" + key, "maxTime": 30}))

    def lines(self, wait):
        ready, _, _ = select.select([self.socket], [], [], wait)
        if ready:
            chunk = self.socket.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        *whole, self.buffer = self.buffer.split(b"\r\n")
        return [json.loads(line) for line in whole if line]

    def until_user_info(self):
        strokes = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            for message in self.lines(0.5):
                if message["code"] == "roomDrawData":
                    strokes.append(message["data"])
                elif message["code"] == "roomUserInfo":
                    return strokes
        raise TimeoutError("no roomUserInfo")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--kills", type=int, default=10)
    arguments = parser.parse_args()
    random.seed(11)
    folder = tempfile.mkdtemp()
    database = os.path.join(folder, "service.db")
    acknowledged = set()
    # Acknowledged at least a second before the kill that followed.
    settled = set()
    sent = 0
    for kill in range(arguments.kills):
        process, http, room = start_service(arguments.binary, database)
        with urllib.request.urlopen(f"http://127.0.0.1:{http}/z1/hub/room/api/getRoomKey.php?id=1") as answer:
            key = json.load(answer)["room_key"]
        late = Member(room, key)
        found = set(late.until_user_info())
        print(f"start {kill}: round holds {len(found)} strokes; {len(acknowledged - found)} of "
              f"{len(acknowledged)} acknowledged missing, {len(settled - found)} of {len(settled)} "
              f"acknowledged a second before a kill")
        late.socket.close()
        member = Member(room, key)
        member.until_user_info()
        stop = time.monotonic() + random.uniform(0.5, 3.0)
        echoes = []
        due = time.monotonic()
        while time.monotonic() < stop:
            if time.monotonic() >= due:
                member.socket.sendall(frame("roomDrawData", f"000205S#&mE01k{kill:03d}{sent:06d}",
                                            {"roundId": None}))
                sent += 1
                due += 0.02
            for message in member.lines(max(0.0, due - time.monotonic())):
                if message["code"] == "roomDrawData":
                    acknowledged.add(message["data"])
                    echoes.append((time.monotonic(), message["data"]))
        killed = time.monotonic()
        settled.update(record for at, record in echoes if at <= killed - 1.0)
        process.send_signal(signal.SIGKILL)
        process.wait()
    process, http, room = start_service(arguments.binary, database)
    with urllib.request.urlopen(f"http://127.0.0.1:{http}/z1/hub/room/api/getRoomKey.php?id=1") as answer:
        key = json.load(answer)["room_key"]
    found = set(Member(room, key).until_user_info())
    process.send_signal(signal.SIGKILL)
    process.wait()
    print(f"after {arguments.kills} kills: {sent} strokes sent, {len(acknowledged)} acknowledged, "
          f"{len(acknowledged & found)} kept; of the {len(settled)} acknowledged a second or more before "
          f"a kill {len(settled - found)} lost")


if __name__ == "__main__":
    main()
