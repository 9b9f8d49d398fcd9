"""The benchmark's arithmetic and tables, for bench/run. Methods and cases are known by
their keys (bench/run's records, handed over as tab-separated files), never by place.

  tables.py rounds CASE COUNT "KEY..." ROUND.json...   one line a method a round
  tables.py pair KIND CASE RUN-KIND ROUND ROUND.json    one line: tessarune / safe
  tables.py main RESULTS MEMORY METHODS CASES MACHINE TABLE
  tables.py safe RESULTS CASES TABLE
  tables.py cold RESULTS METHODS CASES "CASE..." TABLE
  tables.py cores WARM COLD CASES PROCESSORS TABLE
"""
import datetime
import json
import math
import os
import re
import statistics
import sys

# The keys the tables and targets name.
LIST, FILE, PER_CORE, LIMIT, LIMIT_FILE, FLOOR = (
    "list", "file", "per-core", "limit", "limit-file", "floor")
HD_LARGE, HD_SMALL, UHD_SMALL, UHD_LARGE = "hd-large", "hd-small", "uhd-small", "uhd-large"


def records(path):
    """The rows of a tab-separated file, in order."""
    return [line.rstrip("\n").split("\t") for line in open(path) if line.strip()]


def methods_of(path):
    """Method keys in order, and for each its name, whether it runs a process per file,
    and whether it is a general image tool."""
    rows = records(path)
    return ([r[0] for r in rows], {r[0]: r[1] for r in rows},
            {r[0]: r[2] == "1" for r in rows}, {r[0]: r[3] == "1" for r in rows})


def cases_of(path):
    rows = records(path)
    return [r[0] for r in rows], {r[0]: r[1] for r in rows}


def per_round_of(path):
    """{(case, method): {round: ms per file}} from lines "case method round ms"."""
    per_round = {}
    for line in open(path):
        c, m, r, v = line.split()
        per_round.setdefault((c, m), {})[int(r)] = float(v)
    return per_round


def medians(per_round):
    return {key: statistics.median(v.values()) for key, v in per_round.items()}


def ratio(a, b):
    """a / b for two times. hyperfine takes the shell's own start-up off each run (its
    shell mode), so a run shorter than that reads 0 ms, as the smoke form's two pictures
    can: over such a time a ratio is infinite, and 1 where both read 0."""
    if b == 0:
        return 1.0 if a == 0 else math.inf
    return a / b


def spread(per_round, c, m, against):
    """The median of the rounds' ratios of m to against, each round timing both side by
    side, and the least and most of them."""
    a, b = per_round[c, m], per_round[c, against]
    r = sorted(ratio(a[k], b[k]) for k in a if k in b)
    return statistics.median(r), r[0], r[-1]


def ratio_cell(per_round, c, m, against, bracketed):
    median, least, most = spread(per_round, c, m, against)
    text = "%.2f" % median
    if bracketed and most > least:
        text += " (%.2f–%.2f)" % (least, most)
    return text


def rounds(case, count, keys, files):
    """One line a method and round; the round is the number in the file's name, so that
    rounds timed apart for a few methods pair with the others' rounds of that number.
    Each command is named by its method's key: a round takes them in an order of its
    own."""
    for name in files:
        r = int(re.search(r"round(\d+)", os.path.basename(name)).group(1))
        times = {result["command"]: result["mean"] for result in json.load(open(name))["results"]}
        if sorted(times) != sorted(keys.split()):
            sys.exit("tables.py: %s holds %s, not %s" % (name, " ".join(sorted(times)), keys))
        for key in keys.split():
            print(case, key, r, times[key] * 1000 / int(count))


def pair(kind, case, run_kind, round_, name):
    """One round against the safe limit: the ratio of tessarune's run to the safe
    limit's, and tessarune's milliseconds."""
    times = {r["command"]: r["mean"] for r in json.load(open(name))["results"]}
    print(kind, case, run_kind, round_, times["tessarune"] / times["safe"],
          times["tessarune"] * 1000)


def main_table(results, memory, methods_file, cases_file, machine, table):
    keys, names, per_file, general = methods_of(methods_file)
    case_keys, case_names = cases_of(cases_file)
    per_round = per_round_of(results)
    ms = medians(per_round)
    rss = {}
    for line in open(memory):
        c, m, k = line.split()
        rss[c, m] = int(k)

    def limit_of(m):
        return LIMIT_FILE if per_file[m] else LIMIT

    lines = ["| method | " + " | ".join("%s: ms per file | × limit" % case_names[c]
                                       for c in case_keys) + " |",
             "|---|" + "---:|---:|" * len(case_keys)]
    for m in keys:
        cells = []
        for c in case_keys:
            if (c, m) in ms:
                cells += ["%.2f" % ms[c, m],
                          ratio_cell(per_round, c, m, limit_of(m), m in (LIST, FILE))]
            else:
                cells += ["–", "–"]
        lines.append("| %s | %s |" % (names[m], " | ".join(cells)))
    lines += ["",
              "× limit: against the limit program run the same way (one process for the "
              "batch, or a process per file), the median of the rounds' ratios, each round "
              "timing both side by side; for tessarune, in brackets, the least and the most "
              "of them. tessarune and the limit are timed over %d rounds, three times the other "
              "methods': a process per file of a small crop is a millisecond. List mode starts its workers on the large crops' batches here, and "
              "the limit is one thread: the several-cores table below sets it against the "
              "parallel limit. The whole-file reader (a straightforward design that reads each picture whole) holds at most a 1080p picture, so it has no 4K runs. "
              "Measured %s on %s." % (len(per_round[case_keys[0], "limit"]),
                                      datetime.date.today().isoformat(), machine),
              "", "Peak resident memory for one picture, MiB:", "",
              "| method | " + " | ".join(case_names[c] for c in case_keys) + " |",
              "|---|" + "---:|" * len(case_keys)]
    for m in keys:
        cells = ["%.1f" % (rss[c, m] / 1024) if (c, m) in rss else "–" for c in case_keys]
        lines.append("| %s | %s |" % (names[m], " | ".join(cells)))
    lines.append("")

    def check(ok, text):
        lines.append("- %s: %s" % ("met" if ok else "MISSED", text))

    lines.append("Targets (the median of the rounds' ratios; least and most in brackets):")
    for c in (HD_LARGE, HD_SMALL, UHD_SMALL, UHD_LARGE):
        r = spread(per_round, c, LIST, LIMIT)
        check(r[0] <= 1.10, "list mode at most 1.10 × the limit, %s: %.3f (%.3f–%.3f)"
              % ((case_names[c],) + r))
        r = spread(per_round, c, FILE, LIMIT_FILE)
        check(r[0] <= 1.10, "file mode at most 1.10 × the limit run a process per file, %s: "
              "%.3f (%.3f–%.3f)" % ((case_names[c],) + r))
    r = ratio(ms[HD_SMALL, FLOOR], ms[HD_SMALL, LIST])
    check(r >= 5, "list mode at least 5 × faster than the whole-file reader, %s: %.1f ×"
          % (case_names[HD_SMALL], r))
    tools = [m for m in keys if general[m]]
    for c, times in ((HD_SMALL, 20), (UHD_SMALL, 50)):
        fastest = min(tools, key=lambda m: ms[c, m])
        r = ratio(ms[c, fastest], ms[c, LIST])
        check(r >= times, "list mode at least %d × faster than the fastest general tool "
              "(%s), %s: %.1f ×" % (times, names[fastest], case_names[c], r))
    check(rss[UHD_SMALL, FILE] < 2048, "peak memory under 2 MiB, %s: %.1f MiB"
          % (case_names[UHD_SMALL], rss[UHD_SMALL, FILE] / 1024))
    lines += ["", "A list per core (`split` into %s lists, `xargs -P`) against one list:"
              % machine.split()[0]]
    for c in case_keys:
        lines.append("- %s: %.1f × as fast" % (case_names[c], ratio(ms[c, LIST], ms[c, PER_CORE])))
    open(table, "w").write("\n".join(lines) + "\n")
    # The chart's data: one row a method, one column a case; "-" where it did not run.
    with open(table + ".dat", "w") as f:
        for m in keys:
            f.write('"%s" %s\n' % (names[m], " ".join(
                "%.4f" % ms[c, m] if (c, m) in ms else "-" for c in case_keys)))


def safe_table(results, cases_file, table):
    case_keys, case_names = cases_of(cases_file)
    rows = {}
    for line in open(results):
        kind, c, run_kind, _, ratio, _ = line.split()
        rows.setdefault((kind, case_keys.index(c), run_kind), []).append(float(ratio))
    lines = ["Warm list mode against the safe limit (the limit program's nameless file linked "
             "in by its descriptor where the system allows it, else through /proc, or renamed over "
             "an older output): one run of each a round, "
             "the two taking turns to go first; the median of the rounds' ratios, and in "
             "brackets the middle half of them (first to third quartile):", ""]
    for (kind, c, run_kind), ratios in sorted(rows.items()):
        median = statistics.median(ratios)
        low, high = ((statistics.quantiles(ratios, n=4)[0], statistics.quantiles(ratios, n=4)[2])
                     if len(ratios) > 1 else (ratios[0], ratios[0]))
        lines.append("- %s: %s, %s, %s: %.3f (%.3f–%.3f)"
                     % ("met" if median <= 1.05 else "MISSED", kind,
                        case_names[case_keys[c]], run_kind.replace("first-runs", "first runs"),
                        median, low, high))
    open(table, "w").write("\n".join(lines) + "\n")


def cold_table(results, methods_file, cases_file, shown, table):
    keys, names, per_file, _ = methods_of(methods_file)
    _, case_names = cases_of(cases_file)
    shown = shown.split()
    per_round = per_round_of(results)
    ms = medians(per_round)
    lines = ["Cold, the pictures not in the page cache, median of %d rounds: ms per file, and "
             "× the limit run the same way (one process, or a process per file):"
             % len(per_round[shown[0], LIST]), "",
             "| method | " + " | ".join("%s: ms per file | × limit" % case_names[c]
                                       for c in shown) + " |",
             "|---|" + "---:|---:|" * len(shown)]
    for m in keys:
        limit = LIMIT_FILE if per_file[m] else LIMIT
        cells = []
        for c in shown:
            cells += ["%.2f" % ms[c, m], ratio_cell(per_round, c, m, limit, m in (LIST, FILE))]
        lines.append("| %s | %s |" % (names[m], " | ".join(cells)))
    lines += ["", "Cold targets (the median of the rounds' ratios; least and most in brackets):"]
    for c in shown:
        r = spread(per_round, c, LIST, LIMIT)
        lines.append("- %s: list mode at most 0.85 × the limit, %s: %.3f (%.3f–%.3f)"
                     % (("met" if r[0] <= 0.85 else "MISSED", case_names[c]) + r))
    # The serial limit that reads as the disk likes best: in each round the faster of
    # span reads and row reads.
    for c in shown:
        if (c, "limit-rows") in per_round:
            a, b = per_round[c, LIMIT], per_round[c, "limit-rows"]
            per_round[c, "limit-best"] = {k: min(a[k], b[k]) for k in a if k in b}
            r = spread(per_round, c, LIST, "limit-best")
            lines.append("- list mode × the faster of the serial limits (spans or rows) in "
                         "each round, %s: %.3f (%.3f–%.3f)" % ((case_names[c],) + r))
    for c in shown:
        r = spread(per_round, c, FILE, LIMIT_FILE)
        lines.append("- %s: file mode at most 1.10 × the limit run a process per file, %s: "
                     "%.3f (%.3f–%.3f)" % (("met" if r[0] <= 1.10 else "MISSED",
                                            case_names[c]) + r))
    open(table, "w").write("\n".join(lines) + "\n")
    with open(table + ".dat", "w") as f:
        for m in keys:
            f.write('"%s" %s\n' % (names[m], " ".join("%.4f" % ms[c, m] for c in shown)))


PARALLEL = "plimit"


def with_parallel_limit(per_round):
    """per_round with the parallel limit added for each case: in each round, the fastest
    of the par-* methods (every thread count, span and row reads)."""
    cases = {c for c, _ in per_round}
    for c in cases:
        tries = [v for (cc, m), v in per_round.items() if cc == c and m.startswith("par-")]
        if tries:
            rounds_here = set.intersection(*(set(t) for t in tries))
            per_round[c, PARALLEL] = {r: min(t[r] for t in tries) for r in rounds_here}
    return per_round


def fastest_parallel(per_round, c):
    """The par-* method with the least median for case c."""
    tries = {m: statistics.median(v.values()) for (cc, m), v in per_round.items()
             if cc == c and m.startswith("par-")}
    return min(tries, key=tries.get) if tries else "-"


def target_line(per_round, c, m, against, most, what):
    """A target's line: met or missed on the median of the rounds' ratios, and said so
    where the middle half of them crosses the target."""
    a, b = per_round[c, m], per_round[c, against]
    r = sorted(ratio(a[k], b[k]) for k in a if k in b)
    median = statistics.median(r)
    if len(r) >= 4:
        q1, _, q3 = statistics.quantiles(r, n=4)
    else:
        q1, q3 = r[0], r[-1]
    verdict = "met" if median <= most else "MISSED"
    crossing = " (the middle half, %.3f–%.3f, crosses it)" % (q1, q3) if q1 <= most < q3 else ""
    return "- %s: %s at most %.2f ×: %.3f (%.3f–%.3f)%s" % (
        verdict, what, most, median, r[0], r[-1], crossing)


def cores_table(warm, cold, cases_file, processors, table, tmpfs=""):
    """List mode on long batches: with workers, kept serial, on one processor, against
    the limit, the safe limit and the parallel limit, warm and cold, and the targets."""
    case_keys, case_names = cases_of(cases_file)
    lines = ["List mode on several cores (%s processors here): long batches, where workers "
             "crop ahead; ms per file, and the median of the rounds' ratios, least and most "
             "in brackets. The limit: the least a crop needs, streaming, one file after "
             "another; the safe limit: the same, each output a nameless file linked in once "
             "whole; the parallel limit: the safe limit on T threads that take the files in "
             "turn and link the outputs in list order, at T = 1, 2, 4, 8 and every "
             "processor, reading spans and reading rows, the fastest of them in each round "
             "(its fastest form named). Serial: the workers kept off "
             "(TESSARUNE_WORKERS=never); one core: pinned with taskset -c 0, against the safe "
             "limit pinned the same way, and against that limit taking its names from the "
             "list with the three calls an entry that tessarune's promises for a list cost "
             "(each line read at its turn, its echo written out before the crop, the "
             "picture looked at before it is read). On a tmpfs: the "
             "same on a copy of each case's pictures in /dev/shm." % processors,
             ""]
    targets = []
    for temperature, path in (("warm", warm), ("cold", cold), ("warm on a tmpfs", tmpfs)):
        per_round = per_round_of(path) if path else None
        if not per_round:
            continue
        per_round = with_parallel_limit(per_round)
        ms = medians(per_round)
        lines += ["%s:" % (temperature[0].upper() + temperature[1:]), "",
                  "| case | list mode | × parallel limit | fastest form | × safe limit | serial "
                  "| × limit | one core | × safe limit | × with the promises' calls |",
                  "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|"]
        for c in case_keys:
            if (c, "list") not in ms:
                continue
            promises = (ratio_cell(per_round, c, "list-one-core", "rules-one-core", False)
                        if (c, "rules-one-core") in ms else "-")
            lines.append("| %s (%d rounds) | %.2f | %s | %s | %s | %.2f | %s | %.2f | %s | %s |" % (
                case_names[c], len(per_round[c, "list"]), ms[c, "list"], ratio_cell(per_round, c, "list", PARALLEL, True),
                fastest_parallel(per_round, c),
                ratio_cell(per_round, c, "list", "safe", False), ms[c, "list-serial"],
                ratio_cell(per_round, c, "list-serial", LIMIT, False), ms[c, "list-one-core"],
                ratio_cell(per_round, c, "list-one-core", "safe-one-core", True), promises))
        lines.append("")
        wanted = ({"hd-long-large": 1.10, "hd-long-small": 1.10, "uhd-long-large": 1.10,
                   "svga-long-small": 1.10, "hd-quarter-large": 1.25}
                  if temperature != "cold" else {"hd-long-large": 1.25, "hd-long-small": 1.25})
        for c, most in wanted.items():
            if (c, "list") in ms and (c, PARALLEL) in ms:
                targets.append(target_line(per_round, c, "list", PARALLEL, most,
                                           "%s, %s, list mode × the parallel limit"
                                           % (temperature, case_names[c])))
        for c in case_keys:
            if (c, "list-one-core") in ms and temperature == "warm":
                targets.append(target_line(per_round, c, "list-one-core", "safe-one-core", 1.05,
                                           "%s, %s, pinned to one core × the safe limit "
                                           "pinned the same way"
                                           % (temperature, case_names[c])))
                if (c, "rules-one-core") in ms:
                    alone = spread(per_round, c, "rules-one-core", "safe-one-core")
                    rest = spread(per_round, c, "list-one-core", "rules-one-core")
                    targets.append("  - not a target: the promises' three calls an entry "
                                   "alone, that limit making them, %.3f (%.3f–%.3f) × it; "
                                   "pinned tessarune × that limit, %.3f (%.3f–%.3f)"
                                   % (alone + rest))
    lines += ["Targets (the median of the rounds' ratios; least and most in brackets):"] + targets
    open(table, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    verb, args = sys.argv[1], sys.argv[2:]
    if verb == "rounds":
        rounds(args[0], args[1], args[2], args[3:])
    elif verb == "pair":
        pair(*args)
    elif verb == "main":
        main_table(*args)
    elif verb == "safe":
        safe_table(*args)
    elif verb == "cold":
        cold_table(*args)
    elif verb == "cores":
        cores_table(*args)
    else:
        sys.exit("tables.py: no verb " + verb)
