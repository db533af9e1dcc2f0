"""A process stopped (SIGSTOP) while the others wait for it inside a solve, under mpirun: the
watchdog of a waiting process names it, ends it and aborts the run, so that mpirun returns and no
process of the run is left.

Usage: check_stopped_process.py ZDXHOST MPIEXEC [FLAGS...] NUMPROC_FLAG"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

ZDXHOST = os.path.abspath(sys.argv.pop(1))
LAUNCH = sys.argv[1:]
del sys.argv[1:]
PROCESSES = 4
ALLOWED = 3


def left_behind(script):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if script.encode() in words:
            found.append(int(pid))
    return found


class StoppedProcess(unittest.TestCase):
    def test_a_stopped_process_during_a_solve_ends_the_run(self):
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "stop.tcl")
            with open(script, "w") as f:
                f.write("section Plenarix 1 30 12 0.25 5 0.2\n"
                        "model rectangle p 1 {0 0 4 0 4 1 0 1} 40 10\nmodel fix p.left xy\n"
                        "model traction p.right 0 1\n"
                        "set f [open pid.[model rank] w]; puts $f [pid]; close $f\n"
                        "if {[model rank] == 2} {exec kill -STOP [pid]}\n"
                        "model solve\nputs solved\n")
            environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
            environment["ZDX_MPI_WAIT_SECONDS"] = str(ALLOWED)
            began = time.monotonic()
            # A hang fails the test at the timeout instead of stalling the suite.
            done = subprocess.run([*LAUNCH, str(PROCESSES), ZDXHOST, script], cwd=work, capture_output=True,
                                  text=True, timeout=300, env=environment)
            seconds = time.monotonic() - began
            print(f"the run ended {seconds:.1f} s after it began (silence allowed: {ALLOWED} s)", file=sys.stderr)
            self.assertNotEqual(done.returncode, 0)
            self.assertNotIn("solved", done.stdout)
            self.assertRegex(done.stderr, r"zdxhost: process [013] of 4 is waiting for the others in [^\n]*, but "
                                          r"process 2 \(pid \d+\) has given no sign of life for \d+\.\d s "
                                          r"\(ZDX_MPI_WAIT_SECONDS allows 3; stopped or hung\); stopping every process")
            self.assertEqual(left_behind(script), [])
            pids = set()
            for rank in range(PROCESSES):
                with open(os.path.join(work, f"pid.{rank}")) as f:
                    pids.add(int(f.read()))
            # No process of the run is left, and no beat file of one of them.
            # mpirun's daemon reaps them as it ends, just after mpirun returns: they are looked for
            # until gone, for at most 30 s.
            alive = lambda: [pid for pid in pids if os.path.exists(f"/proc/{pid}")]
            deadline = time.monotonic() + 30
            while alive() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(alive(), [])
            beats = []
            for name in os.listdir("/dev/shm"):
                if name.startswith("zdxhost-beat-"):
                    try:
                        with open(os.path.join("/dev/shm", name), "rb") as f:
                            beats.append(int.from_bytes(f.read(8), "little"))
                    except OSError:
                        pass
            self.assertEqual(pids.intersection(beats), set())

if __name__ == "__main__":
    unittest.main()
