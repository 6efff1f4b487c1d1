#!/usr/bin/env python3
"""Writes assets/Samples3D/site.gltf, the practice scene: a small building site about 4 m
across (a slab, a house whose walls are named "wall: ..." so they can be made see-through,
a roof, a trench, stacked beams, a crane) with notes as pins. glTF 2.0, metres, y up, one
embedded buffer. Run it again after changing the scene and look at it in the application."""
import base64
import json
import os
import struct

nodes, meshes, materials, accessors, views = [], [], [], [], []
data = bytearray()

COLOURS = {  # linear base colours, as glTF keeps them
    "concrete": (0.45, 0.45, 0.43), "brick": (0.55, 0.22, 0.14), "roof": (0.25, 0.08, 0.06),
    "earth": (0.22, 0.13, 0.06), "timber": (0.60, 0.38, 0.18), "steel": (0.80, 0.55, 0.05),
    "glass": (0.35, 0.55, 0.70),
}
material_index = {}
for name, (r, g, b) in COLOURS.items():
    material_index[name] = len(materials)
    materials.append({"name": name, "pbrMetallicRoughness": {"baseColorFactor": [r, g, b, 1.0],
                                                            "metallicFactor": 0.0, "roughnessFactor": 0.9}})


def add_view(blob, target):
    global data
    while len(data) % 4:
        data += b"\0"
    views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(blob), "target": target})
    data += blob
    return len(views) - 1


def box_mesh(name, size, material):
    sx, sy, sz = (s / 2 for s in size)
    positions, normals, indices = [], [], []
    faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    for n, u, v in faces:
        base = len(positions)
        for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = [n[k] * (sx, sy, sz)[k] + a * u[k] * (sx, sy, sz)[k] + b * v[k] * (sx, sy, sz)[k] for k in range(3)]
            positions.append(p)
            normals.append(n)
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]  # counter-clockwise from outside
    pos = b"".join(struct.pack("<3f", *p) for p in positions)
    nrm = b"".join(struct.pack("<3f", *n) for n in normals)
    idx = b"".join(struct.pack("<H", i) for i in indices)
    lo = [min(p[k] for p in positions) for k in range(3)]
    hi = [max(p[k] for p in positions) for k in range(3)]
    accessors.append({"bufferView": add_view(pos, 34962), "componentType": 5126, "count": len(positions),
                      "type": "VEC3", "min": lo, "max": hi})
    accessors.append({"bufferView": add_view(nrm, 34962), "componentType": 5126, "count": len(normals), "type": "VEC3"})
    accessors.append({"bufferView": add_view(idx, 34963), "componentType": 5123, "count": len(indices), "type": "SCALAR"})
    a = len(accessors) - 3
    meshes.append({"name": name, "primitives": [{"attributes": {"POSITION": a, "NORMAL": a + 1}, "indices": a + 2,
                                                 "material": material_index[material]}]})
    return len(meshes) - 1


def node(name, translation=(0, 0, 0), mesh=None, children=(), rotation=None):
    n = {"name": name, "translation": list(translation)}
    if mesh is not None:
        n["mesh"] = mesh
    if children:
        n["children"] = list(children)
    if rotation:
        n["rotation"] = list(rotation)
    nodes.append(n)
    return len(nodes) - 1


def box(name, centre, size, material):
    return node(name, centre, box_mesh(name, size, material))


top = []
top.append(box("Slab", (0, -0.1, 0), (4.2, 0.2, 3.2), "concrete"))
house = [
    box("wall: south", (0, 1.2, 1.0), (2.4, 2.4, 0.2), "brick"),
    box("wall: north", (0, 1.2, -1.0), (2.4, 2.4, 0.2), "brick"),
    box("wall: east", (1.1, 1.2, 0), (0.2, 2.4, 1.8), "brick"),
    box("wall: west", (-1.1, 1.2, 0), (0.2, 2.4, 1.8), "brick"),
    box("Floor", (0, 0.05, 0), (2.2, 0.1, 1.8), "timber"),
    box("Roof", (0, 2.5, 0), (2.7, 0.2, 2.4), "roof"),
    box("Window", (0.5, 1.4, 1.11), (0.6, 0.6, 0.04), "glass"),
    node("todo: check the roof flashing", (0.8, 2.7, 0.6)),
    node("pin: front door", (-0.5, 1.0, 1.2)),
    node("done: slab poured", (-1.6, 0.1, 1.2)),
]
top.append(node("House", (-0.6, 0, 0), children=house))
top.append(box("Trench", (1.35, 0.02, 0.6), (0.5, 0.04, 1.6), "earth"))
top.append(node("warn: open trench", (1.35, 0.3, 0.6)))
beams = [box("Beam %d" % i, (1.5, 0.1 + 0.2 * i, -1.1), (1.0, 0.18, 0.18), "timber") for i in range(3)]
top.append(node("Beams", children=beams))
crane = [box("Mast", (0, 1.6, 0), (0.2, 3.2, 0.2), "steel"), box("Jib", (0.6, 3.25, 0), (2.2, 0.12, 0.12), "steel")]
top.append(node("Crane", (1.6, 0, 1.2), children=crane))

doc = {
    "asset": {"version": "2.0", "generator": "Quillmaren tools/samples/make-site.py"},
    "scene": 0,
    "scenes": [{"name": "Construction site", "nodes": top}],
    "nodes": nodes, "meshes": meshes, "materials": materials,
    "accessors": accessors, "bufferViews": views,
    "buffers": [{"byteLength": len(data),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(data)).decode()}],
}
out = os.path.join(os.path.dirname(__file__), "..", "..", "assets", "Samples3D", "site.gltf")
with open(out, "w") as f:
    json.dump(doc, f, separators=(",", ":"))
print(out, len(data), "bytes of geometry")
