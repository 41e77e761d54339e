"""Random binaries at load addresses below 0x2000, written as Intel HEX by srec_cat and by
python3-intelhex (records of 16 and 32 bytes, CR LF line ends), loaded by load_hex_file through
KORAX_LoadUSB into the virtual Dravik; the bytes of every downloaded segment must be the ones
python3-intelhex reads from the same file, and the segments must cover exactly its addresses."""
import os
import random
import subprocess
import sys
import tempfile

from intelhex import IntelHex

# Regions (load address, length) of each image.
IMAGES = {
    "one-byte": [(0x0000, 1)],
    "page": [(0x0100, 300)],
    "odd-address-longer-than-a-segment": [(0x0A37, 5000)],
    "across-0x2000": [(0x1F80, 700)],
    "three-regions": [(0x1000, 77), (0x0000, 700), (0x0800, 33)],
}
RECORD_SIZES = (16, 32)


def write_srec(path, regions, record_size, work):
    arguments = ["srec_cat"]
    for index, (address, data) in enumerate(regions):
        binary = os.path.join(work, "region%d.bin" % index)
        with open(binary, "wb") as f:
            f.write(data)
        arguments += [binary, "-Binary", "-offset", "0x%X" % address]
    arguments += ["-o", path, "-Intel", "-Output_Block_Size", str(record_size), "-CRLF"]
    subprocess.run(arguments, check=True)


def write_intelhex(path, regions, record_size, work):
    image = IntelHex()
    for address, data in regions:
        image.frombytes(data, offset=address)
    with open(path, "w", newline="") as f:
        image.write_hex_file(f, byte_count=record_size, eolstyle="CRLF")


def check_crlf(path):
    with open(path, "rb") as f:
        text = f.read()
    if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
        raise AssertionError("%s: not CR LF line ends" % path)


def load(loader, path):
    result = subprocess.run([loader, path], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s: KORAX_LoadUSB returned %d" % (path, result.returncode))
    segments = []
    for line in result.stdout.splitlines():
        address, length, data = line.split(" ")
        segments.append((int(address), int(length), bytes.fromhex(data)))
    return segments


def compare(path, segments, regions):
    reference = IntelHex(path)
    expected = set(reference.addresses())
    covered = set()
    for address, length, data in segments:
        if length > 4096 or address >= 0x2000:
            raise AssertionError("%s: segment 0x%04X of %d bytes" % (path, address, length))
        addresses = range(address, address + length)
        if not expected.issuperset(addresses):
            raise AssertionError("%s: segment 0x%04X holds addresses the file does not" %
                                 (path, address))
        wanted = bytes(reference.tobinarray(start=address, size=length))
        if data != wanted:
            raise AssertionError("%s: segment 0x%04X differs" % (path, address))
        covered.update(addresses)
    if covered != expected:
        raise AssertionError("%s: segments cover %d addresses, the file %d" %
                             (path, len(covered), len(expected)))
    for address, data in regions:
        if bytes(reference.tobinarray(start=address, size=len(data))) != data:
            raise AssertionError("%s: the reference reader lost region 0x%04X" % (path, address))


def main():
    loader = sys.argv[1]
    generator = random.Random(0x4B52)
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        for name, layout in IMAGES.items():
            regions = [(address, bytes(generator.randrange(256) for _ in range(length)))
                       for address, length in layout]
            for writer in (write_srec, write_intelhex):
                for record_size in RECORD_SIZES:
                    path = os.path.join(work, "%s-%s-%d.hex" % (name, writer.__name__[6:],
                                                                record_size))
                    writer(path, regions, record_size, work)
                    check_crlf(path)
                    compare(path, load(loader, path), regions)
                    checked += 1
    print("foreign Intel HEX: %d files load as python3-intelhex reads them" % checked)


if __name__ == "__main__":
    main()
