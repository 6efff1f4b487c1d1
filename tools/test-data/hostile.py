#!/usr/bin/python3
"""Files made to cost time and memory, for the limits of the SVG importer, the tessellator and
the JPEG decoder: written into .cache/test-data/hostile (or the folder given). Each is the
smallest form of a case that once took minutes or gigabytes."""
import io
import math
import os
import struct
import sys

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, ".cache", "test-data", "hostile")
os.makedirs(out, exist_ok=True)

HEAD = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">'


def write(name, text):
    with open(os.path.join(out, name), "w") as f:
        f.write(text)


# One block of 700,000 declarations for 40 selectors.
selectors = ",".join(".c%d" % i for i in range(40))
write("sheet-selectors.svg", HEAD + "<style>" + selectors + "{" + "fill:red;" * 700000 + "}</style>"
      '<rect class="c0" width="10" height="10"/></svg>')

# A filled path whose points all lie on one line.
write("collinear-fill.svg", HEAD + '<path d="M0 500' + "".join(" L%d 500" % (i % 1000) for i in range(1, 150000)) + 'Z"/></svg>')

# A group clipped by a 50,000-point polygon over 1,111 shapes; and the same clip as a
# zig-zag of nearly radial edges, which the sweep line meets thousands at a time.
def ring(n, zigzag):
    return " ".join("%.3f,%.3f" % (500 + 400 * math.cos(2 * math.pi * i / n) * (1 + zigzag * (i % 2)),
                                   500 + 400 * math.sin(2 * math.pi * i / n) * (1 + zigzag * (i % 2)))
                    for i in range(n))


rects = "".join('<rect x="%d" y="%d" width="20" height="20"/>' % (30 * (i % 33), 30 * (i // 33)) for i in range(1111))
for name, zigzag in (("clip-many-shapes.svg", 0), ("clip-zigzag.svg", 0.05)):
    write(name, HEAD + '<clipPath id="c"><polygon points="' + ring(50000, zigzag) + '"/></clipPath>'
          '<g clip-path="url(#c)">' + rects + "</g></svg>")

# 10,000 empty groups, each naming a clip path of 2,000 children.
children = "".join('<rect x="%d" y="%d" width="5" height="5"/>' % (i % 100 * 10, i // 100 * 10) for i in range(2000))
write("clip-empty-groups.svg", HEAD + '<clipPath id="c">' + children + "</clipPath>" +
      '<g clip-path="url(#c)"/>' * 10000 + '<rect width="10" height="10"/></svg>')

# One universal rule of 200,000 declarations over 2,000 rectangles.
write("universal-rule.svg", HEAD + "<style>* {" + "stroke-width:1;" * 200000 + "}</style>" +
      "".join('<rect x="%d" y="%d" width="5" height="5"/>' % (i % 50 * 20, i // 50 * 20) for i in range(2000)) + "</svg>")


# Self-crossing stars: each edge crosses nearly every other.
def star(n):
    step = n // 2
    pts = " ".join("%.4f,%.4f" % (500 + 450 * math.cos(2 * math.pi * (i * step % n) / n),
                                  500 + 450 * math.sin(2 * math.pi * (i * step % n) / n)) for i in range(n))
    return HEAD + '<polygon points="' + pts + '"/></svg>'


write("star-2001.svg", star(2001))
write("star-4001.svg", star(4001))


# A progressive JPEG of 8192 x 4096 whose last scan is repeated 100,000 times.
def progressive_jpeg(path, repeats):
    from PIL import Image
    buffer = io.BytesIO()
    Image.new("L", (8192, 4096), 128).save(buffer, "JPEG", progressive=True, quality=50)
    data = buffer.getvalue()
    # Split into segments; find the last scan (SOS header and its entropy-coded data).
    i = 2
    scans = []
    while i < len(data):
        assert data[i] == 0xFF
        marker = data[i + 1]
        if marker == 0xD9:
            break
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        end = i + 2 + length
        if marker == 0xDA:
            while not (data[end] == 0xFF and data[end + 1] not in (0x00,) and not 0xD0 <= data[end + 1] <= 0xD7):
                end += 1
            scans.append((i, end))
        i = end
    start, end = scans[-1]
    with open(path, "wb") as f:
        f.write(data[:end] + data[start:end] * repeats + data[end:])


progressive_jpeg(os.path.join(out, "repeated-scans.jpg"), 100000)
print(out)
