"""Two .vtu files of the same model compared up to the order of their points and cells: a file
of a divided model lists the points in the mesh's global numbering (each process's own nodes,
process by process) and the cells process by process, a file of one process both in the model's
order. Points are matched by their coordinates (bit for bit: both runs place them alike), cells
by their corners and, where the file has it, by the element tag."""
import meshio
import numpy


def canonical(path):
    mesh = meshio.read(path)
    order = numpy.lexsort((mesh.points[:, 1], mesh.points[:, 0]))
    place = numpy.empty_like(order)
    place[order] = numpy.arange(len(order))
    corners = [tuple(place[c]) for block in mesh.cells for c in block.data]
    cell_data = {name: numpy.concatenate([b.reshape(len(b), -1) for b in blocks])
                 for name, blocks in mesh.cell_data.items()}
    if "element" in cell_data:
        cells = numpy.argsort(cell_data["element"][:, 0], kind="stable")
    else:
        keys = [tuple(sorted(c)) for c in corners]
        cells = sorted(range(len(keys)), key=keys.__getitem__)
    return {
        "points": mesh.points[order],
        "cells": [corners[k] for k in cells],
        "point_data": {name: values[order] for name, values in mesh.point_data.items()},
        "cell_data": {name: values[cells] for name, values in cell_data.items()},
        "field_data": {name: numpy.asarray(values) for name, values in mesh.field_data.items()},
    }


def differences(reference, other, ignore=("partition",)):
    """The same points, cells and fields, or AssertionError; then each field's largest difference
    relative to its largest value in `reference`."""
    a, b = canonical(reference), canonical(other)
    if not numpy.array_equal(a["points"], b["points"]):
        raise AssertionError(f"{other}: other points than {reference}")
    if a["cells"] != b["cells"]:
        raise AssertionError(f"{other}: other cells than {reference}")
    worst = {}
    for kind in ("point_data", "cell_data", "field_data"):
        if sorted(a[kind]) != sorted(b[kind]):
            raise AssertionError(f"{other}: {kind} {sorted(b[kind])}, not {sorted(a[kind])}")
        for name, values in a[kind].items():
            if name in ignore:
                continue
            scale = max(float(abs(values).max()), 1e-300)
            worst[name] = float(abs(values - b[kind][name]).max()) / scale
    return worst
