# The Pillow side of bench_cutout and bench_agent_sheets: loads WIDTH × HEIGHT RGB pixels from a
# raw file once, then for every line "W H" on standard input box-resizes them to W × H in memory
# and answers with the seconds the resize took; for a line "W H png" the resized picture is also
# written as a PNG file in memory and that file as Base64 text, within the seconds answered.
import base64
import io
import sys
import time

from PIL import Image

width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(path, "rb") as f:
    image = Image.frombytes("RGB", (width, height), f.read())
print("ready", flush=True)
for line in sys.stdin:
    fields = line.split()
    w, h = int(fields[0]), int(fields[1])
    start = time.perf_counter()
    resized = image.resize((w, h), Image.Resampling.BOX)
    if len(fields) > 2 and fields[2] == "png":
        out = io.BytesIO()
        resized.save(out, format="PNG")
        base64.b64encode(out.getvalue())
    print(time.perf_counter() - start, flush=True)
