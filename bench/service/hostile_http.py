#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Hostile HTTP against a running vorel-service, on loopback, bounded in count and time.

Starts the service on free ports with a database holding a large recorded log, then for
--seconds runs at once: clients sending endless headers, clients declaring 100 GB bodies and
sending them, slowloris clients (a header byte a second from many addresses), clients that ask
for the large log and never read it, a hub reader asking for the room list every 200 ms, and a
room member drawing a stroke every 20 ms and timing its echo. Prints the service's peak resident
memory, the hub reader's answers and the relay latency of the room server.

    bench/service/hostile_http.py build/ci/service/vorel-service [--seconds 20]
"""
import argparse
import asyncio
import json
import multiprocessing
import os
import signal
import sqlite3
import statistics
import tempfile
import time
import urllib.request

from room_wire import frame, start_service

LOG_BYTES = 26 << 20


def add_large_log(database):
    with sqlite3.connect(database) as connection:
        connection.execute(
            "INSERT INTO logs (room_id, number, created, messages, km2) VALUES ('3', 99, '', 0, ?)",
            (os.urandom(LOG_BYTES),))


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Attack:
    def __init__(self, port, deadline):
        self.port = port
        self.deadline = deadline
        self.opened = 0

    def running(self):
        return time.monotonic() < self.deadline

    async def connect(self, source):
        self.opened += 1
        return await asyncio.open_connection("127.0.0.1", self.port, local_addr=(source, 0), limit=4096)

    async def repeat(self, source, body):
        """Runs body on fresh connections until the deadline; a closed connection is reopened."""
        while self.running():
            writer = None
            try:
                reader, writer = await self.connect(source)
                await body(reader, writer)
            except (ConnectionError, OSError, asyncio.IncompleteReadError):
                await asyncio.sleep(0.05)
            finally:
                if writer:
                    writer.close()

    async def endless_headers(self, reader, writer):
        writer.write(b"GET /z1/hub/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ")
        chunk = b"a" * 65536
        for _ in range(4096):  # 256 MiB at most per connection
            if not self.running():
                return
            writer.write(chunk)
            await writer.drain()

    async def declared_huge_body(self, reader, writer):
        writer.write(b"POST /z1/hub/room/info/postInfo.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     b"Content-Type: application/x-www-form-urlencoded\r\n"
                     b"Content-Length: 100000000000\r\n\r\n")
        chunk = b"x" * 65536
        for _ in range(4096):
            if not self.running():
                return
            writer.write(chunk)
            await writer.drain()

    async def slowloris(self, reader, writer):
        writer.write(b"GET /z1/hub/ HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        while self.running():
            writer.write(b"X-a: b\r\n")
            await writer.drain()
            await asyncio.sleep(1)

    async def unread_answer(self, reader, writer):
        writer.write(b"GET /z1/hub/room/api/getLogFile.php?id=3&ln=99 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        await writer.drain()
        # Never reads: the answer waits in the service, or does not.
        while self.running() and not reader.at_eof():
            await asyncio.sleep(0.5)


async def hub_reader(port, deadline, results):
    while time.monotonic() < deadline:
        started = time.monotonic()
        try:
            reader, writer = await asyncio.wait_for(
                asyncio.open_connection("127.0.0.1", port, local_addr=("127.0.0.200", 0)), 5)
            writer.write(b"GET /z1/hub/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            answer = await asyncio.wait_for(reader.read(), 5)
            writer.close()
            results.append((answer.startswith(b"HTTP/1.1 200"), time.monotonic() - started))
        except (ConnectionError, OSError, asyncio.TimeoutError):
            results.append((False, time.monotonic() - started))
        await asyncio.sleep(0.2)


def room_key(http_port):
    url = f"http://127.0.0.1:{http_port}/z1/hub/room/api/getRoomKey.php?id=1"
    with urllib.request.urlopen(url, timeout=10) as answer:
        return json.load(answer)["room_key"]


async def room_member(key, room_port, deadline, latencies):
    reader, writer = await asyncio.open_connection("127.0.0.1", room_port)
    writer.write(frame("join", None, {"roomName": f"1_{key}", "maxTime": 10}))
    sent = {}

    async def receive():
        while True:
            line = await reader.readuntil(b"\r\n")
            message = json.loads(line)
            if message.get("code") == "roomDrawData" and message.get("data") in sent:
                latencies.append(time.monotonic() - sent.pop(message["data"]))

    receiving = asyncio.ensure_future(receive())
    number = 0
    while time.monotonic() < deadline:
        number += 1
        record = f"000stroke{number}"
        sent[record] = time.monotonic()
        writer.write(frame("roomDrawData", record, {}))
        await asyncio.wait_for(writer.drain(), 5)
        await asyncio.sleep(0.02)
    await asyncio.sleep(0.5)
    receiving.cancel()
    writer.close()


async def watch_memory(pid, deadline, samples):
    while time.monotonic() < deadline + 1:
        samples.append(resident_kib(pid))
        await asyncio.sleep(0.1)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))] if ordered else float("nan")


async def probes(http_port, room_port, key, deadline):
    hub_results, latencies = [], []
    try:
        await asyncio.gather(hub_reader(http_port, deadline, hub_results),
                             room_member(key, room_port, deadline, latencies))
    except (ConnectionError, OSError, asyncio.IncompleteReadError, asyncio.TimeoutError,
            json.JSONDecodeError) as failure:
        print(f"probe failed: {failure!r}")
    return hub_results, latencies


def run_probes(http_port, room_port, key, deadline, results):
    # A process of its own, so that the attackers' work never delays what the probes time.
    results.put(asyncio.run(probes(http_port, room_port, key, deadline)))


async def attack(http_port, pid, deadline):
    hostile = Attack(http_port, deadline)
    memory = []
    tasks = [watch_memory(pid, deadline, memory)]
    tasks += [hostile.repeat("127.0.0.1", hostile.endless_headers) for _ in range(4)]
    tasks += [hostile.repeat(f"127.0.1.{i}", hostile.declared_huge_body) for i in range(1, 21)]
    tasks += [hostile.repeat(f"127.0.2.{i % 20 + 1}", hostile.slowloris) for i in range(300)]
    tasks += [hostile.repeat(f"127.0.3.{i % 10 + 1}", hostile.unread_answer) for i in range(40)]
    await asyncio.gather(*tasks)
    return memory, hostile.opened


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("service", help="path of the vorel-service program")
    parser.add_argument("--seconds", type=float, default=20)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        database = os.path.join(folder, "service.db")
        process, _, _ = start_service(arguments.service, database)
        process.send_signal(signal.SIGTERM)
        process.wait()
        add_large_log(database)
        process, http_port, room_port = start_service(arguments.service, database)
        try:
            idle = resident_kib(process.pid)
            key = room_key(http_port)
            # time.monotonic() is one clock for the whole machine on Linux.
            deadline = time.monotonic() + arguments.seconds
            results = multiprocessing.Queue()
            prober = multiprocessing.Process(target=run_probes, args=(http_port, room_port, key, deadline, results))
            prober.start()
            memory, opened = asyncio.run(attack(http_port, process.pid, deadline))
            hub, latencies = results.get(timeout=30)
            prober.join()
            if process.poll() is not None:
                print(f"the service ended under attack, status {process.returncode}")
        finally:
            process.kill()
            process.wait()

    answered = [took for ok, took in hub if ok]
    print(f"service RSS: idle {idle / 1024:.0f} MB, peak under attack {max(memory) / 1024:.0f} MB "
          f"(sampled every 100 ms)")
    print(f"hostile connections opened: {opened}")
    print(f"hub reader: {len(answered)} of {len(hub)} answered, "
          f"p99 {percentile(answered, 0.99) * 1000:.0f} ms")
    if latencies:
        print(f"room relay: {len(latencies)} strokes, p50 {statistics.median(latencies) * 1000:.2f} ms, "
              f"p99 {percentile(latencies, 0.99) * 1000:.2f} ms, max {max(latencies) * 1000:.2f} ms")
    else:
        print("room relay: no stroke came back")


if __name__ == "__main__":
    main()
