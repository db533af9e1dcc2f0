"""The files of zdxhost's membrane model read by ParaView's own readers: a .vtu in raw binary and
in ASCII, a .pvd series of load steps and one of mode shapes (raw binary too). Arrays, steps and values are compared with the model's
queries (printed by the script with all their digits). Skips (exit 77) where ParaView's Python
module is not installed (Debian: python3-paraview)."""
import os
import subprocess
import sys
import tempfile

try:
    from paraview import servermanager
    from paraview import simple
    from vtkmodules.util.numpy_support import vtk_to_numpy
except ImportError:
    print("ParaView's Python module is not installed: skipped")
    sys.exit(77)

ZDXHOST = sys.argv[1]
# The command that starts MPI programs, when the suite has one: the .pvtu is then written by two
# processes, one piece each.
MPIRUN = sys.argv[2:]

SCRIPT = r"""
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
model rectangle strip 1 {0 0 4 0 4.5 1 0 1.2} 6 3 quad -angle 30
model element tri 1000 1 [list [lindex [model nodes strip.right] 0] 5000 [lindex [model nodes strip.right] 1]] -angle -60
model fix strip.left xy
model traction strip.right 1000 200
model solve
model vtu binary.vtu
model vtu ascii.vtu -ascii
set out [open values.txt w]
foreach node [model nodes] {
  puts $out "node [model displacement $node] [model reaction $node] [model nodeResultant $node] [model nodeStrain $node]"
}
foreach element [model elements] {
  foreach name {resultant strain materialStrain materialResultant} {
    set sum {0 0 0}
    set points [model $name $element]
    foreach point $points { set sum [lmap s $sum p $point {expr {$s + $p / [llength $points]}}] }
    puts -nonewline $out "$sum "
  }
  puts $out "[model orientation $element]"
}
close $out
set whole [model displacement [lindex [model nodes strip.right] end]]
model steps series.pvd 3 {0 0 1 2}
set out [open steps.txt w]; puts $out $whole; close $out
"""

# One piece per process: the cells by element tag, the points by their coordinates.
PARALLEL = r"""
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
model rectangle strip 1 {0 0 4 0 4.5 1 0 1.2} 12 4 quad -angle 30
model fix strip.left xy
model traction strip.right 1000 200
model solve
model vtu parallel.pvtu
# One file of the divided model, in binary and in text, each written by process 0 from every
# process's share.
model vtu whole.vtu
model vtu whole_text.vtu -ascii
# Every process answers every query (each process holds its part of the model); process 0 writes.
set lines {}
foreach node [model nodes] { lappend lines "node [model coordinates $node] [model displacement $node]" }
foreach element [model elements] {
  set sum {0 0 0}
  set points [model resultant $element]
  foreach point $points { set sum [lmap s $sum p $point {expr {$s + $p / [llength $points]}}] }
  lappend lines "cell $element $sum"
}
if {[model rank] == 0} {
  set out [open parallel.txt w]
  puts $out [join $lines \n]
  close $out
}
"""

# Three mode shapes, each with its frequency as field data.
MODES = r"""
section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002 1600
model rectangle strip 1 {0 0 4 0 4.5 1 0 1.2} 6 3 quad
model fix strip.left xy
set out [open modes.txt w]
puts $out [model modes 3 -pvd modes.pvd]
foreach node [model nodes] {
  puts $out "[model coordinates $node] [model mode 1 $node] [model mode 2 $node] [model mode 3 $node]"
}
close $out
"""


def fetch(reader):
    reader.UpdatePipeline()
    data = servermanager.Fetch(reader)
    if data.IsA("vtkMultiBlockDataSet") or data.IsA("vtkPartitionedDataSetCollection"):
        data = data.GetBlock(0)
    return data


def array(data, where, name):
    arrays = data.GetPointData() if where == "point" else data.GetCellData()
    found = arrays.GetArray(name)
    assert found is not None, "%s array %s missing (have %s)" % (
        where, name, [arrays.GetArrayName(i) for i in range(arrays.GetNumberOfArrays())])
    return vtk_to_numpy(found)


def parallel(work):
    """The .pvtu of a run on two processes (one where there is no MPI), read whole."""
    failures = []
    with open(os.path.join(work, "parallel.tcl"), "w") as f:
        f.write(PARALLEL)
    processes = 2 if MPIRUN else 1
    command = (MPIRUN + ["2"] if MPIRUN else []) + [ZDXHOST, "parallel.tcl"]
    done = subprocess.run(command, cwd=work, capture_output=True, text=True, timeout=240)
    if done.returncode != 0:
        return ["the parallel run failed: " + done.stdout + done.stderr]
    pieces = [os.path.join(work, "parallel_%d.vtu" % rank) for rank in range(processes)]
    if not all(os.path.exists(piece) for piece in pieces):
        return ["the pieces %s were not all written" % pieces]
    nodes, cells = {}, {}
    for line in open(os.path.join(work, "parallel.txt")):
        words = line.split()
        if words[0] == "node":
            nodes[(float(words[1]), float(words[2]))] = [float(w) for w in words[3:5]]
        else:
            cells[int(words[1])] = [float(w) for w in words[2:5]]
    data = fetch(simple.XMLPartitionedUnstructuredGridReader(FileName=[os.path.join(work, "parallel.pvtu")]))
    if data.IsA("vtkPartitionedDataSet"):
        blocks = [data.GetPartition(i) for i in range(data.GetNumberOfPartitions())]
    else:
        blocks = [data]
    failures += check_blocks("parallel.pvtu", blocks, nodes, cells, processes)
    # The single files: every node once, every element, each value as the queries answer it.
    for name in ("whole.vtu", "whole_text.vtu"):
        data = fetch(simple.XMLUnstructuredGridReader(FileName=[os.path.join(work, name)]))
        if data.GetNumberOfPoints() != len(nodes):
            failures.append("%s holds %d points, not %d" % (name, data.GetNumberOfPoints(), len(nodes)))
        failures += check_blocks(name, [data], nodes, cells, processes)
    return failures


def check_blocks(name, blocks, nodes, cells, processes):
    """The cells of the blocks by element tag, their points by their coordinates, against the
    queries' values, all elements present and each process's share in them."""
    failures = []
    seen, parts = set(), set()
    for block in blocks:
        if block is None:
            continue
        tags = array(block, "cell", "element")
        owners = array(block, "cell", "partition")
        values = [array(block, "cell", name) for name in ("N11", "N22", "N12")]
        for i, tag in enumerate(tags):
            seen.add(int(tag))
            parts.add(int(owners[i]))
            for k in range(3):
                if abs(values[k][i] - cells[int(tag)][k]) > 1e-12 * max(1.0, abs(cells[int(tag)][k])):
                    failures.append("%s: element %d %d is %r, not %r" % (name, tag, k, values[k][i], cells[int(tag)][k]))
        u = array(block, "point", "displacement")
        for i in range(block.GetNumberOfPoints()):
            x, y, _ = block.GetPoint(i)
            want = nodes[(x, y)]
            if list(u[i][:2]) != want:
                failures.append("%s: the displacement at (%r, %r) is %r, not %r" % (name, x, y, list(u[i][:2]), want))
    if seen != set(cells):
        failures.append("%s holds %d of the %d elements" % (name, len(seen), len(cells)))
    if parts != set(range(processes)):
        failures.append("%s: the partitions are %s, not one per process" % (name, sorted(parts)))
    return failures


def modes(work):
    """The mode shapes' series: the modes' numbers as times, each frequency and shape as the queries."""
    with open(os.path.join(work, "modes.tcl"), "w") as f:
        f.write(MODES)
    done = subprocess.run([ZDXHOST, "modes.tcl"], cwd=work, capture_output=True, text=True)
    if done.returncode != 0:
        return ["modes.tcl failed: %s %s" % (done.stdout, done.stderr)]
    lines = open(os.path.join(work, "modes.txt")).read().splitlines()
    frequencies = [float(w) for w in lines[0].split()]
    shapes = {}
    for line in lines[1:]:
        values = [float(w) for w in line.split()]
        shapes[(values[0], values[1])] = values[2:]
    failures = []
    series = simple.PVDReader(FileName=os.path.join(work, "modes.pvd"))
    times = list(series.TimestepValues)
    if times != [1, 2, 3]:
        return ["modes.pvd: times %s, not 1, 2, 3" % times]
    for k, t in enumerate(times):
        series.UpdatePipeline(t)
        data = servermanager.Fetch(series)
        if data.IsA("vtkMultiBlockDataSet"):
            data = data.GetBlock(0)
        frequency = data.GetFieldData().GetArray("frequency")
        if frequency is None or frequency.GetValue(0) != frequencies[k]:
            failures.append("modes.pvd at %g: frequency %r, not %r" % (
                t, None if frequency is None else frequency.GetValue(0), frequencies[k]))
        shape = array(data, "point", "mode")
        if data.GetNumberOfPoints() != len(shapes):
            failures.append("modes.pvd at %g: %d points, not %d" % (t, data.GetNumberOfPoints(), len(shapes)))
        for i in range(data.GetNumberOfPoints()):
            x, y, _ = data.GetPoint(i)
            want = shapes.get((x, y))
            if want is None or list(shape[i]) != [want[2 * k], want[2 * k + 1], 0.0]:
                failures.append("modes.pvd at %g: the shape at (%r, %r) is %r, not %r" % (t, x, y, list(shape[i]), want))
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # The extra triangle's node 5000 is made here: the rectangle's tags come first.
        script = SCRIPT.replace("model element tri 1000",
                                "model node 5000 4.6 0.5\nmodel element tri 1000")
        with open(os.path.join(work, "model.tcl"), "w") as f:
            f.write(script)
        done = subprocess.run([ZDXHOST, "model.tcl"], cwd=work, capture_output=True, text=True)
        if done.returncode != 0:
            print(done.stdout, done.stderr)
            return 1
        nodes, cells = [], []
        for line in open(os.path.join(work, "values.txt")):
            words = line.split()
            values = [float(w) for w in words[1:]] if words[0] == "node" else [float(w) for w in words]
            (nodes if words[0] == "node" else cells).append(values)

        for name in ("binary.vtu", "ascii.vtu"):
            data = fetch(simple.XMLUnstructuredGridReader(FileName=[os.path.join(work, name)]))
            if data.GetNumberOfPoints() != len(nodes) or data.GetNumberOfCells() != len(cells):
                failures.append("%s: %d points and %d cells, not %d and %d" % (
                    name, data.GetNumberOfPoints(), data.GetNumberOfCells(), len(nodes), len(cells)))
                continue
            checks = [("point", "displacement", 0, 3), ("point", "reaction", 2, 3)]
            for k, label in enumerate(("N11", "N22", "N12", "eps11", "eps22", "gamma12")):
                checks.append(("point", label, 4 + k, 1))
            for k, label in enumerate(("N11", "N22", "N12", "eps11", "eps22", "gamma12", "eps11_material",
                                       "eps22_material", "gamma12_material", "N11_material", "N22_material",
                                       "N12_material", "angle")):
                checks.append(("cell", label, k, 1))
            for where, label, column, width in checks:
                values = array(data, where, label)
                rows = nodes if where == "point" else cells
                for i, row in enumerate(rows):
                    got = list(values[i][:2]) if width == 3 else [values[i]]
                    want = row[column:column + 2] if width == 3 else [row[column]]
                    if width == 3 and values[i][2] != 0:
                        failures.append("%s: %s of point %d has z component %r" % (name, label, i, values[i][2]))
                    for g, w in zip(got, want):
                        # The files hold the queries' doubles; a cell value is a mean, summed alike.
                        if abs(g - w) > 1e-12 * max(1.0, abs(w)) and not (where == "point" and g == w):
                            failures.append("%s: %s %s %d is %r, not %r" % (name, where, label, i, g, w))
            types = set(int(data.GetCellType(i)) for i in range(data.GetNumberOfCells()))
            if types != {5, 9}:
                failures.append("%s: cell types %s, not triangles and quadrilaterals" % (name, types))

        # The series: three steps at the times 1/3, 2/3 and 1 with the factor 2 t.
        whole = [float(w) for w in open(os.path.join(work, "steps.txt")).read().split()]
        series = simple.PVDReader(FileName=os.path.join(work, "series.pvd"))
        times = list(series.TimestepValues)
        if [round(t, 12) for t in times] != [round(k / 3, 12) for k in (1, 2, 3)]:
            failures.append("series.pvd: times %s, not 1/3, 2/3, 1" % times)
        for t in times:
            series.UpdatePipeline(t)
            data = servermanager.Fetch(series)
            if data.IsA("vtkMultiBlockDataSet"):
                data = data.GetBlock(0)
            u = array(data, "point", "displacement")
            # The strip's right end's last node is the rectangle's last node.
            last = None
            for i in range(data.GetNumberOfPoints()):
                x, y, _ = data.GetPoint(i)
                if abs(x - 4.5) < 1e-12 and abs(y - 1.0) < 1e-12:
                    last = i
            if last is None:
                failures.append("series.pvd at %g: no point at the corner (4.5, 1)" % t)
                continue
            for got, w in zip(u[last][:2], whole):
                want = 2 * t * w
                if abs(got - want) > 1e-9 * abs(want):
                    failures.append("series.pvd at %g: displacement %r, not %r" % (t, got, want))
        failures += parallel(work)
        failures += modes(work)
    for failure in failures:
        print(failure)
    print("ParaView read the files: %s" % ("all values as the queries" if not failures else "%d faults" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
