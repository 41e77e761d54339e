"""korax acquire killed (SIGKILL) at 20 moments, from before the device is open to a few seconds
into the run (about 40 s in all): each time NAME.npy.partial loads in NumPy, holds at least every frame that the file
held more than a checkpoint period (and a margin for a loaded machine) before the kill, and every
sample in it is the virtual device's; the sidecar beside it says the run is running.

acquire_kill_test.py PATH-TO-KORAX [DRAW]

The kill moments are drawn at random; the same DRAW number gives the same moments again.
"""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from acquire_check import expected_column  # noqa: E402

RUNS = 20
INPUTS = (0, 3)
INTERVAL = 50  # 10,000 frames a second: 40 kB/s
HEADER = 128
FRAME_BYTES = 2 * len(INPUTS)
# A checkpoint comes at most a second after any frame is written; the rest is for a loaded
# machine (two cores, a sanitized build).
AT_RISK_SECONDS = 1.6
POLL_SECONDS = 0.02


def size_of(path):
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


def run_and_kill(korax, name, kill_after):
    """Starts a run, kills it after `kill_after` seconds, and gives the frames the file held
    AT_RISK_SECONDS before the kill."""
    process = subprocess.Popen(
        [korax, "acquire", "--virtual", "--inputs", ",".join(map(str, INPUTS)),
         "--interval", str(INTERVAL), "--duration", "30", "-o", name, "--no-plot"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    safe_bytes = 0
    while (elapsed := time.monotonic() - start) < kill_after:
        if elapsed <= kill_after - AT_RISK_SECONDS:
            safe_bytes = size_of(name + ".partial")
        time.sleep(POLL_SECONDS)
    process.send_signal(signal.SIGKILL)
    process.wait()
    assert process.returncode == -signal.SIGKILL, process.returncode
    return max(0, safe_bytes - HEADER) // FRAME_BYTES


def check(name, safe_frames):
    """The frames in the partial file, after checking them."""
    partial = name + ".partial"
    assert not os.path.exists(name), name + " is there: the run was not killed during it"
    if not os.path.exists(partial):
        # Killed before the file was created: nothing had been recorded.
        assert safe_frames == 0, (partial, safe_frames)
        return 0
    data = numpy.load(partial)
    assert data.dtype == numpy.int16 and data.ndim == 2 and data.shape[1] == len(INPUTS), data
    frames = data.shape[0]
    assert frames >= safe_frames, (partial, frames, safe_frames)
    sidecar_path = os.path.splitext(name)[0] + ".json"
    if frames > 0:
        with open(sidecar_path) as file:
            sidecar = json.load(file)
        assert sidecar["end"] == "running", sidecar["end"]
        assert [c["input"] for c in sidecar["columns"]] == list(INPUTS), sidecar["columns"]
    columns = {"columns": [{"input": i, "range": 0} for i in INPUTS]}
    for column in range(len(INPUTS)):
        expected = expected_column(columns, column, frames, None)
        wrong = numpy.nonzero(data[:, column] != expected)[0]
        assert wrong.size == 0, (partial, column, wrong[:5], data[wrong[:5], column])
    return frames


def main(korax, draw):
    generator = random.Random(draw)
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        for variable in ("KORAX_DRIVER_PLUGIN", "KORAX_SIM_DEVICES", "KORAX_SIM_FIFO"):
            os.environ.pop(variable, None)
        held = []
        for run in range(RUNS):
            name = "kill%d.npy" % run
            kill_after = generator.uniform(0.05, 4.0)
            safe_frames = run_and_kill(korax, name, kill_after)
            held.append((round(kill_after, 2), safe_frames, check(name, safe_frames)))
    print("draw %d; kill after (s), frames safe, frames in the file:" % draw, held)
    # Not a vacuous run: some kills came late enough for checkpointed frames to be at stake.
    assert sum(1 for _, safe, _ in held if safe > 0) >= 3, held


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 1)
