"""The Python package's container entry points (korax.u2f.header, sizes and decode) on mutated
containers, through the library: every input either reads or raises the package's own errors
(U2FError, LookupError), never another exception, a crash or an allocation the file cannot fill.

python_u2f_fuzz.py SECONDS [BUILD_DIR]   (KORAX_LIBRARY names the library when BUILD_DIR is not
given). The starting inputs are fuzz/corpus/u2f; the mutations are drawn from a fixed random
start, so a run repeats.
A finding is printed with the input's bytes in hex and written to
build/fuzz/python-u2f-crash-N.u2f; the exit code is then 1.
"""
import os
import random
import sys
import tempfile
import time
import tracemalloc
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

# Bytes the readers care about: the header's size fields, the SZDD magic, chunk key words.
INTERESTING = [b"\x00\x00\x00\x00", b"\xff\xff\xff\xff", b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80",
               b"SZDD\x88\xf0\x27\x33", b"\x01\x00\x01\x00", b"\x00\x10\x00\x00"]


def mutate(data: bytes, rng: random.Random) -> bytes:
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        choice = rng.randrange(6)
        at = rng.randrange(len(data) + 1)
        if choice == 0 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif choice == 1:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        elif choice == 2:
            del data[at:at + rng.randint(1, 16)]
        elif choice == 3:
            word = rng.choice(INTERESTING)
            data[at:at + len(word)] = word
        elif choice == 4:
            del data[at:]
        else:
            data += data[rng.randrange(len(data) + 1):]
    return bytes(data[:1 << 16])


def selector_from(data: bytes, u2f):
    """A pattern: any chunk, or the key words found at some place in the input."""
    fields = [int.from_bytes(data[i:i + 4], "little", signed=True)
              for i in range(16, min(len(data), 52), 4)]
    if len(fields) < 9 or len(data) % 3 == 0:
        return u2f.Selector()
    selector = u2f.Selector(*fields)
    selector.version = selector.size = -1
    return selector


def one(path: str, data: bytes, u2f, rng: random.Random, outcomes: dict) -> None:
    with open(path, "wb") as file:
        file.write(data)
    for name, call in (("header", lambda: u2f.header(path)),
                       ("sizes", lambda: u2f.sizes(path, [u2f.Selector(), selector_from(data, u2f)],
                                                   rng.choice([-1, 0, 1]))),
                       ("decode", lambda: u2f.decode(path, selector_from(data, u2f),
                                                     as_array=rng.random() < 0.5))):
        try:
            result = call()
        except (u2f.U2FError, LookupError) as error:
            outcomes[type(error).__name__] = outcomes.get(type(error).__name__, 0) + 1
            continue
        outcomes[name] = outcomes.get(name, 0) + 1
        if isinstance(result, (bytes, bytearray)) or hasattr(result, "nbytes"):
            assert len(result) <= max(len(data), 1) * 1024, "decoded more than the file can hold"


def main() -> int:
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: python_u2f_fuzz.py SECONDS [BUILD_DIR]")
    try:
        seconds = float(sys.argv[1])
    except ValueError:
        sys.exit(f"python_u2f_fuzz.py: SECONDS must be a number, not {sys.argv[1]!r}")
    if len(sys.argv) > 2:
        os.environ.setdefault("KORAX_LIBRARY", str(Path(sys.argv[2]) / "libkorax.so"))
    from korax import u2f
    starts = [p.read_bytes() for p in sorted((ROOT / "fuzz" / "corpus" / "u2f").iterdir())]
    rng = random.Random(20070510)
    tracemalloc.start()
    runs = findings = 0
    outcomes: dict = {}
    deadline = time.monotonic() + seconds
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "input.u2f")
        while time.monotonic() < deadline:
            data = mutate(rng.choice(starts), rng)
            runs += 1
            try:
                one(path, data, u2f, rng, outcomes)
                peak = tracemalloc.get_traced_memory()[1]
                tracemalloc.reset_peak()
                assert peak < 64 << 20, f"allocated {peak} bytes"
            except Exception as error:  # anything but the package's own errors is a finding
                findings += 1
                crash = ROOT / "build" / "fuzz" / f"python-u2f-crash-{findings}.u2f"
                crash.parent.mkdir(parents=True, exist_ok=True)
                crash.write_bytes(data)
                print(f"finding {findings}: {type(error).__name__}: {error}\n  input {data.hex()}")
    read = ", ".join(f"{key} {count}" for key, count in sorted(outcomes.items()))
    print(f"python u2f fuzz: {runs} inputs in {seconds:g} s ({read}), {findings} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
