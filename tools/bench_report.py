#!/usr/bin/env python3
"""Turns the results of one tools/bench run into the Markdown tables of docs/performance.md.

Usage: tools/bench_report.py RESULTS_FOLDER

Every time is the median of the benchmark's repetitions. A ratio pairs the k-th repetition of an
operation with the k-th repetition of its peer (the repetitions ran interleaved in random order, so
pairs share the machine's state of the moment) and gives the median of those ratios, with their
minimum and maximum.
"""
import csv
import pathlib
import statistics
import sys

# Benchmarks whose timed iteration makes this many calls (bench/DriverBench.cpp): times per call.
DRIVER_STEPS = 100
DRIVER_OPS = {"SecTrial", "SecResultant", "SecTrialResultant", "SecTangent", "SecTangentAlternating",
              "RecordText", "RecordXml"}

LABELS = {
    "Evaluate": "section evaluation (deformation, resultant, tangent)",
    "SetDeformation": "  of which: deformation of unchanged size",
    "Resultant": "  of which: resultant",
    "Tangent": "  of which: tangent",
    "Describe": "description",
    "Clone": "copy (clone and delete)",
    "FetchForces": "\"forces\" response fetch",
    "SecTrial": "zdxhost: sec trial 7 $d",
    "SecResultant": "zdxhost: sec resultant 7",
    "SecTrialResultant": "zdxhost: sec trial 7 $d; sec resultant 7",
    "SecTangent": "zdxhost: sec tangent 7",
    "SecTangentAlternating": "zdxhost: sec tangent 7; sec tangent 8 (the pair; other constants, so no call reuses a list)",
    "RecordText": "zdxhost: record, text recorder of \"forces\"",
    "RecordXml": "zdxhost: record, XML recorder of \"forces\"",
    "addScaledSum": "addScaled (1, 1)",
    "addScaled": "addScaled (0.5, 2)",
    "addMatrixTimesVector": "addMatrixTimesVector (1, 1)",
    "addMatrixTimesMatrix": "addMatrixTimesMatrix (1, 1)",
    "product": "operator*",
    "copyMatrix": "Matrix copy",
    "assignMatrix": "Matrix assignment",
    "copyVector": "Vector copy",
    "assignVector": "Vector assignment",
    "Batch": "Python batch: resultants, per point",
    "BatchTangents": "Python batch: resultants and tangents, per point",
    "add": "tagged storage: add",
    "find": "tagged storage: find, shuffled tags",
    "findAscending": "tagged storage: find, ascending tags",
    "remove": "tagged storage: remove",
    "traverse": "tagged storage: full traversal",
}
ORDER = list(LABELS)

PEERS = {
    "Plenarix": ["Reference", "Factored", "Eigen", "StdMap", "StdMapPool"],
    "Zdxhost": ["Floor", "Convert"],
}
PEER_NAMES = {
    "Reference": "the formulas as written, inline",
    "Factored": "the same factors and stores, through function pointers",
    "Eigen": "Eigen 3.4",
    "StdMap": "std::map",
    "StdMapPool": "std::map, pooled nodes (std::pmr)",
    "Floor": "floor: a no-op C command, same words",
    "WriteFloor": "floor: a C command making one write() of a row as long",
    "Convert": "floor + converting the tag and 8 numbers",
}

# What the reference of each section operation is (bench/SectionBench.cpp).
REFERENCE_NAMES = {
    "Describe": "the same writes, made on the stream directly",
    "Clone": "two allocations and a copy of the same data",
    "FetchForces": "getResultant and a copy of its 8 entries",
    "Batch": "bare evaluation through the plug-in",
    "BatchTangents": "bare evaluation through the plug-in",
}


def fmt(x):
    return f"{x:.0f}" if x >= 100 else (f"{x:.1f}" if x >= 10 else f"{x:.2f}")


def read_times(folder):
    """name -> list of times in ns, one per repetition, in the order they were reported."""
    times = {}
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    for path in sorted(folder.glob("bench_*.csv")):
        with path.open(newline="") as f:
            lines = f.read().splitlines()
        start = next((i for i, line in enumerate(lines) if line.startswith("name,")), None)
        if start is None:
            continue
        for row in csv.DictReader(lines[start:]):
            name = row["name"]
            if row.get("error_occurred") == "true" or row.get("run_type") == "aggregate":
                continue
            if name.rsplit("_", 1)[-1] in ("mean", "median", "stddev", "cv"):
                continue
            t = float(row["real_time"]) * scale[row["time_unit"]]
            op = name.split("/")[0].rsplit("_", 1)[0]
            if op in DRIVER_OPS:
                t /= DRIVER_STEPS
            times.setdefault(name, []).append(t)
    return times


def read_counts(path):
    if not path.exists():
        return {}
    with path.open(newline="") as f:
        return {row["kind"]: float(row["instructions"]) for row in csv.DictReader(f)}


def split_name(name):
    base, _, size = name.partition("/")
    op, _, impl = base.rpartition("_")
    return op, impl, size


def ratio_stats(mine, theirs):
    pairs = [a / b for a, b in zip(mine, theirs)]
    return statistics.median(pairs), min(pairs), max(pairs)


def shape(op, size):
    if not size:
        return ""
    s = size.split("/")
    if op == "addMatrixTimesVector":
        return f"{s[0]}×{s[1]} · {s[1]}"
    if op == "addMatrixTimesMatrix":
        return f"{s[0]}×{s[1]} · {s[1]}×{s[2]}"
    if op.endswith("Vector") or op.startswith("addScaled"):
        return s[0]
    if op in ("add", "find", "findAscending", "remove", "traverse"):
        return f"10^{len(s[0]) - 1} objects"
    if op in ("RecordText", "RecordXml"):
        return f"{s[0]} section" + ("s" if s[0] != "1" else "")
    if op.startswith("Batch"):
        return f"N = 10^{len(s[0]) - 1}"
    return f"{s[0]}×{s[0]}"


def is_square(size):
    dims = [int(d) for d in size.split("/")]
    return all(d == dims[0] for d in dims)


def limit_of(op, size, peer):
    """(limit on the median ratio, text) or (None, '–')."""
    if op == "Evaluate" and peer == "Reference":
        return 0.6, "≤ 0.6"
    if peer == "StdMap":
        return 1.1, "≤ 1.1"
    if peer == "Eigen":
        if not is_square(size):
            return None, "–"
        if int(size.split("/")[0]) <= 8:
            return 1.0, "≤ 1"
        # Vector assignment is held closer at the larger sizes too.
        if op == "assignVector":
            return 1.3, "≤ 1.3"
        return 1.5, "≤ 1.5"
    if op.startswith("Batch"):
        return 2.0, "≤ 2"
    if op in ("SecTrial", "SecResultant") and peer == "Convert":
        return 3.0, "≤ 3"
    return None, "–"


def absolute_limit(op, size):
    """Limits in ns that hold whatever the peer."""
    if op == "SecTangent":
        return 1000.0
    if op == "RecordText" and size == "1":
        return 1000.0
    if op == "RecordXml" and size == "1":
        return 1500.0
    return None


def main():
    folder = pathlib.Path(sys.argv[1])
    times = read_times(folder)
    counts = read_counts(folder / "instructions.csv")
    script = read_counts(folder / "script_instructions.csv")
    med = {name: statistics.median(values) for name, values in times.items()}
    rows = []  # (sort key, text)

    def sort_key(op, size, peer_rank):
        rank = ORDER.index(op) if op in ORDER else len(ORDER)
        if not size:
            return (rank, 0, 0, peer_rank)
        dims = [int(d) for d in size.split("/")]
        big = max(dims)
        kind = 0 if all(d == big for d in dims) else (1 if dims[0] == 1 else 2)
        return (rank, kind, big, peer_rank)

    for name in times:
        op, impl, size = split_name(name)
        if impl not in PEERS:
            continue
        rest = "/" + size if size else ""
        unit = "ns/object" if any((op + "_" + p + rest) in times for p in ("StdMap",)) else "ns"
        if op.startswith("Batch"):
            unit = "ns/point"
        per = int(size) if unit in ("ns/object", "ns/point") else 1
        mine = [t / per for t in times[name]]
        naive_name = op + "_Naive" + rest
        naive = f"{med[name] / med[naive_name]:.2f}" if naive_name in med else ""
        peers = [p for p in PEERS[impl] if (op + "_" + p + rest) in times]
        if not peers:
            limit = absolute_limit(op, size)
            met = "" if limit is None else ("yes" if med[name] <= limit else "**no**")
            if op in ("RecordText", "RecordXml") and size != "1":
                where = f" ({fmt(med[name] / int(size))} ns per section)"
            else:
                where = ""
            rows.append((sort_key(op, size, 0),
                         f"| {LABELS.get(op, op)} | {shape(op, size)} | {fmt(med[name])} ns{where} | – | | | "
                         f"{'–' if limit is None else f'≤ {limit:.0f} ns'} | {met} | |"))
            continue
        for rank, peer in enumerate(peers):
            theirs = [t / per for t in times[op + "_" + peer + rest]]
            m, lo, hi = ratio_stats(mine, theirs)
            limit, limit_text = limit_of(op, size, peer)
            absolute = absolute_limit(op, size) if rank == 0 else None
            met = ""
            if limit is not None:
                met = "yes" if m <= limit else "**no**"
            if absolute is not None:
                limit_text = f"≤ {absolute:.0f} ns"
                met = "yes" if statistics.median(mine) <= absolute else "**no**"
            peer_name = REFERENCE_NAMES.get(op, PEER_NAMES[peer]) if peer == "Reference" else PEER_NAMES[peer]
            if peer == "Floor" and op.startswith("Record"):
                peer_name = PEER_NAMES["WriteFloor"]
            rows.append((sort_key(op, size, rank),
                         f"| {LABELS.get(op, op) if rank == 0 else ''} | {shape(op, size)} | "
                         f"{fmt(statistics.median(mine)) + ' ' + unit if rank == 0 else ''} | "
                         f"{peer_name} | {fmt(statistics.median(theirs))} {unit} | "
                         f"{m:.2f} ({lo:.2f}–{hi:.2f}) | {limit_text} | {met} | {naive if rank == 0 else ''} |"))
            if op == "Evaluate" and rank == 0 and "plugin" in counts:
                r = counts["plugin"] / counts["reference"]
                rows.append((sort_key(op, size, 0.5),
                             f"| section evaluation, instructions (callgrind) | | {counts['plugin']:.1f} instr | "
                             f"the formulas as written | {counts['reference']:.1f} instr | {r:.2f} | ≤ 160 instr | "
                             f"{'yes' if counts['plugin'] <= 160 else '**no**'} | |"))
    rows.sort(key=lambda row: row[0])
    out = ["| operation | size | this project (median) | peer | peer (median) | ratio: median (min–max) "
           "| limit | met | vs naive loop |",
           "|---|---|---:|---|---:|---:|---:|---|---:|"]
    out += [text for _, text in rows]

    if script:
        out += ["", "| zdxhost script loop (bench/zdxhost_loop.tcl), per step | instructions (callgrind) |",
                "|---|---:|"]
        names = {"pair": "sec trial 7 $d; sec resultant 7", "trial": "sec trial 7 $d",
                 "tangent": "sec tangent 7", "text": "record (text recorder, 1 section)",
                 "xml": "record (XML recorder, 1 section)", "empty": "the loop alone"}
        for kind, label in names.items():
            if kind in script:
                out.append(f"| {label} | {script[kind]:.0f} |")

    arith = [("addScaledSum", 1), ("addScaled", 1), ("addMatrixTimesVector", 2), ("addMatrixTimesMatrix", 3),
             ("product", 3), ("copyMatrix", 2), ("assignMatrix", 2), ("copyVector", 1), ("assignVector", 1)]
    out += ["", "| arithmetic (median) | at 8 | 24 | 64 | operation count grows by |", "|---|---:|---:|---:|---|"]
    for op, power in arith:
        suffix = {"addMatrixTimesVector": "/{0}/{0}", "addMatrixTimesMatrix": "/{0}/{0}/{0}"}.get(op, "/{0}")
        n = [op + "_Plenarix" + suffix.format(k) for k in (8, 24, 64)]
        if not all(x in med for x in n):
            continue
        out.append(f"| {LABELS[op]} | {fmt(med[n[0]])} ns | ×{med[n[1]] / med[n[0]]:.1f} | "
                   f"×{med[n[2]] / med[n[0]]:.1f} | n^{power}: ×{3 ** power}, ×{8 ** power} |")

    out += ["", "| tagged storage, per object (median) | at 10^3 | 10^4 | 10^5 | 10^6 | std::map at 10^3 | 10^4 "
            "| 10^5 | 10^6 |", "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for op in ("add", "find", "findAscending", "remove", "traverse"):
        line = f"| {op}"
        for impl in ("Plenarix", "StdMap"):
            base = f"{op}_{impl}/1000"
            if base not in med:
                line = ""
                break
            line += f" | {fmt(med[base] / 1000)} ns"
            for e in (4, 5, 6):
                key = f"{op}_{impl}/{10 ** e}"
                line += f" | ×{(med[key] / 10 ** e) / (med[base] / 1000):.1f}" if key in med else " |"
        if line:
            out.append(line + " |")
    print("\n".join(out))


if __name__ == "__main__":
    main()
