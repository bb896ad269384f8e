#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""JSON lines for timing `vorel-tool km2 pack`: signed roomDrawData messages whose pencil records
hold 8 to 40 points, about 390 bytes a line, the same every run.

    bench/service/pack_lines.py 100000 > lines.jsonl
    time build/release/tools/vorel-tool km2 pack out.km2 < lines.jsonl
"""
import hashlib
import json
import random
import sys

DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"


def digits(pick, count):
    return "".join(pick.choice(DIGITS) for _ in range(count))


def main():
    pick = random.Random(42)
    for index in range(1, int(sys.argv[1]) + 1):
        points = 8 + pick.randrange(33)
        data = "0002," + digits(pick, 6) + "," + digits(pick, 2) + ":" + digits(pick, 8 * points)
        message = {
            "sign": hashlib.md5(data.encode()).hexdigest(),
            "code": "roomDrawData",
            "data": data,
            "request": {"index": index, "sid": "3f2a9c0d5e6b7a8f9e0d1c2b3a4f5e6d",
                        "userScreenName": "ゆき", "uid": "7f3a2b1c"},
        }
        sys.stdout.write(json.dumps(message, ensure_ascii=False, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
