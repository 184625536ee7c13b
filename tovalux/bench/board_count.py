"""The board benchmark's cases (board_bench.py) counted in instructions instead of timed:
a measure of one call that does not move with the machine's load, so that two builds of
the module can be compared within a few per cent, natively and under the board's
emulation. Not a test.

Under emulation the count is of the host instructions qemu-mipsel executes to run the
call (its translation of the board's code included), which is what the emulated call
takes; natively, of the interpreter's own. Callgrind (valgrind) counts them: it dumps
its counts each time the measured process calls getpriority(), which the interpreter
here calls between the steps it wants counted apart (qemu passes the board's
getpriority to the C library's; nothing else in the process calls it).

    <python3> board_count.py cases <folder>
        makes every case of board_bench.py in <folder> (its files, and one pickle per case),
        in the interpreter that will be measured (its types, e.g. numpy's int, are the
        board's); once per platform, not under valgrind.
    <python3> board_count.py calls <module folder> <case folder> [--only=entry,...]
        the measured process: per case, the first call (in this process) and then CALLS
        calls, each stretch between two getpriority() calls; the collector held off.
    /usr/bin/python3 board_count.py table <case folder> <dumps of build A> <dumps of build B> ...
        the count of a call per case from callgrind's dumps of each build's measured process
        (the folder given to --callgrind-out-file, main thread only) or from the plugin's
        guest.txt in that folder, and each build's over A's.

The measured process runs as (PYTHONHASHSEED=0 for both builds)

    valgrind --tool=callgrind --dump-before='*getpriority' --separate-threads=yes \
             --callgrind-out-file=<dumps>/cg.%p <the interpreter> board_count.py calls ...

The board's own instructions (the emulated program's, which neither the machine's load nor
where qemu's translations lie in its caches moves) are counted by a plugin of qemu instead
(guest_count.c, built with `cc -shared -fPIC -O2 -o guest_count.so guest_count.c`), which
writes the count of each stretch to <dumps>/guest.txt:

    QEMU_PLUGIN=file=guest_count.so,out=<dumps>/guest.txt OPENBLAS_NUM_THREADS=1 \
        PYTHONHASHSEED=0 <build>/mipsel-python3 board_count.py calls ...

Natively the interpreter is /usr/bin/python3. Under emulation it is <build>/mipsel-python3,
with a `qemu-mipsel` first on PATH that runs `exec valgrind <the options above>
/usr/bin/qemu-mipsel "$@"`: cmake/toolchains/qemu-mipsel, which the build's mipsel-python3
starts, runs qemu-mipsel through PATH. valgrind's default --smc-check (all-non-file) sees
qemu's rewrites of its own code buffer. Under emulation callgrind is slow here (about 10
million instructions a second: the interpreter's and numpy's start-up alone, 8 billion,
takes 12 minutes): measure a few entries at a time (--only).
"""
import gc
import glob
import os
import pickle
import sys

CALLS = 3  # warm calls counted after the first (--calls=N)


def mark():
    """Where callgrind dumps its counts, and guest_count.c ends a stretch."""
    os.getpriority(os.PRIO_PROCESS, 0)


def make_cases(folder):
    import board_bench
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "index.txt"), "w") as index:
        for number, case in enumerate(board_bench.cases(folder)):
            with open(os.path.join(folder, "case%02d.pickle" % number), "wb") as f:
                pickle.dump(case.__dict__, f)
            index.write("%02d\t%s\t%s\n" % (number, case.entry, case.label))


def read_index(folder):
    with open(os.path.join(folder, "index.txt")) as f:
        return [line.rstrip("\n").split("\t") for line in f]


def count_calls(build, folder, only):
    """Three dumps per case: its loading, its first call, its CALLS warm calls."""
    sys.path.insert(0, os.path.abspath(build))
    import board_bench
    import tovalux  # noqa: F401  (the start-up before the first dump)
    mark()
    for number, entry, _ in read_index(folder):
        if only and entry not in only:
            continue
        case = board_bench.Case.__new__(board_bench.Case)
        with open(os.path.join(folder, "case%s.pickle" % number), "rb") as f:
            case.__dict__.update(pickle.load(f))
        call = board_bench.prepare("module", case)
        with board_bench.quiet():
            gc.collect()
            gc.disable()
            mark()
            for calls in (1, CALLS):
                for _ in range(calls):
                    try:
                        call()
                    except Exception:
                        pass  # a case that raises counts as it raises
                mark()
            gc.enable()


def thread_totals(dumps):
    """The main thread's instruction count of each dump, in the order of the dumps (or the
    emulated program's count of each stretch, where guest_count.c wrote them)."""
    guest = os.path.join(dumps, "guest.txt")
    if os.path.exists(guest):
        with open(guest) as f:
            return [int(line) for line in f]
    totals = {}
    for path in glob.glob(os.path.join(dumps, "cg.*")):
        if not path.endswith("-01"):
            continue
        with open(path) as f:
            part, total = 0, None
            for line in f:
                if line.startswith("part:"):
                    part = int(line.split()[1])
                elif line.startswith(("totals:", "summary:")):
                    total = int(line.split()[1])
            totals[part] = total
    return [totals[p] for p in sorted(totals)]


def table(folder, builds, only):
    rows = [r for r in read_index(folder) if not only or r[1] in only]
    counts = []
    for dumps in builds:
        totals = thread_totals(dumps)
        # The start-up's dump, then three per case, then the end's.
        if len(totals) != 2 + 3 * len(rows):
            sys.exit("%s: %d dumps for %d cases" % (dumps, len(totals), len(rows)))
        counts.append([(totals[2 + 3 * i], totals[3 + 3 * i] / CALLS) for i in range(len(rows))])
    names = [os.path.basename(os.path.normpath(d)) for d in builds]
    print("%-38s %-30s | %s" % ("entry", "input", " | ".join(
        "%14s %14s" % (n + " first", n + " warm") + ("" if i == 0 else " %7s" % "ratio")
        for i, n in enumerate(names))))
    for i, (_, entry, label) in enumerate(rows):
        cells = []
        for b, build in enumerate(counts):
            first, warm = build[i]
            cell = "%14d %14d" % (first, warm)
            if b:
                cell += " %7.4f" % (warm / counts[0][i][1])
            cells.append(cell)
        print("%-38s %-30s | %s" % (entry, label, " | ".join(cells)))


def main():
    only = [a.split("=", 1)[1].split(",") for a in sys.argv[2:] if a.startswith("--only=")]
    only = only[0] if only else None
    global CALLS
    CALLS = int(next((a.split("=", 1)[1] for a in sys.argv[2:] if a.startswith("--calls=")), CALLS))
    args = [a for a in sys.argv[2:] if not a.startswith("--")]
    command = sys.argv[1]
    if command == "cases":
        make_cases(args[0])
    elif command == "calls":
        count_calls(args[0], args[1], only)
    elif command == "table":
        table(args[0], args[1:], only)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main()
