# The Pillow side of bench_cutout: loads WIDTH × HEIGHT RGB pixels from a raw file once, then
# for every line "W H" on standard input box-resizes them to W × H in memory and answers with the
# seconds the resize took.
import sys
import time

from PIL import Image

width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(path, "rb") as f:
    image = Image.frombytes("RGB", (width, height), f.read())
print("ready", flush=True)
for line in sys.stdin:
    w, h = (int(v) for v in line.split())
    start = time.perf_counter()
    image.resize((w, h), Image.Resampling.BOX)
    print(time.perf_counter() - start, flush=True)
