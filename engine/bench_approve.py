#!/usr/bin/env python3
"""Measures the approve step of the laid-out engine on a generated recording, beside a plain hash of it.

    python3 engine/bench_approve.py [--engine build/share/lumvarde/engine] [--minutes 10] [--keep]

Approving fingerprints the whole source, so its floor is sha256sum reading the same file in the
same run. Printed: seconds, speed as times realtime (seconds of source per second), the ratio to
that floor, and the peak memory. The decision block appended to project.md afterwards is timed
too. Not a test: nothing is asserted.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_render import bench_clip, measured  # noqa: E402


def main():
    with bench_clip(__doc__.splitlines()[0], "lumvarde-bench-approve-") as bench:
        support, env, folder, seconds = bench.support, bench.env, bench.folder, bench.seconds
        source, cut = bench.source, bench.cut
        size_mb = os.path.getsize(source) / (1 << 20)
        print(f"source: {size_mb:.0f} MB")

        floor, floor_mb, _ = measured(["sha256sum", source])
        print(f"{'sha256sum floor':22s} {floor:7.2f} s  {seconds / floor:7.1f} x realtime"
              f"              peak {floor_mb:6.0f} MB")
        took, peak_mb, status = measured(
            support.engine_argv("approve", ["--edl", cut, "--approver", "bench", "--source", source]), env=env,
            cwd=support.ENGINE)
        state = "ok" if status == 0 else f"FAILED ({status})"
        print(f"{'approve':22s} {took:7.2f} s  {seconds / took:7.1f} x realtime  {took / floor:5.2f} x floor"
              f"  peak {peak_mb:6.0f} MB  {state}")
        payload = os.path.join(folder, "note.json")
        with open(payload, "w") as f:
            json.dump({"text": "Cut approved by bench.", "outcome": "approved"}, f)
        took, peak_mb, status = measured(support.engine_argv("project_md", [folder, "--feedback-json", payload]),
                                         env=env, cwd=support.ENGINE)
        state = "ok" if status == 0 else f"FAILED ({status})"
        print(f"{'decision block':22s} {took:7.2f} s  {'':27s}  peak {peak_mb:6.0f} MB  {state}")


if __name__ == "__main__":
    main()
