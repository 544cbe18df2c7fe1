#!/usr/bin/env python3
"""Prints one comparison table of our encoder against a peer, from hyperfine's JSON export and a
report file with one line per command: NAME PEAK_KB BYTES [METRIC=VALUE ...]. Times are
medians (wall) and means of user + system (CPU); metrics such as PSNR are compared as
differences, everything else as ratios ours / peer.

usage: report.py TIMES_JSON REPORT [TITLE]"""
import json
import sys

times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
title = sys.argv[3] if len(sys.argv) > 3 else ""
rows = []
for line in open(sys.argv[2]):
    name, kb, size, *metrics = line.split()
    run = times[name]
    values = {"wall s": run["median"], "CPU s": run["user"] + run["system"],
              "peak MiB": int(kb) / 1024, "bytes": int(size)}
    rows.append((name, values, dict(m.split("=") for m in metrics)))

metric_names = list(rows[0][2])
print(f"{title:<10} {'':<9} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9} {'bytes':>10}"
      + "".join(f" {m:>8}" for m in metric_names))
for name, values, metrics in rows:
    print(f"{title:<10} {name:<9} {values['wall s']:8.2f} {values['CPU s']:8.2f} "
          f"{values['peak MiB']:9.1f} {values['bytes']:10d}"
          + "".join(f" {float(metrics[m]):8.4f}" for m in metric_names))
(_, ours, ours_metrics), (_, peer, peer_metrics) = rows[0], rows[1]
print(f"{title:<10} {'ratio':<9} {ours['wall s'] / peer['wall s']:7.3f}x "
      f"{ours['CPU s'] / peer['CPU s']:7.3f}x {ours['peak MiB'] / peer['peak MiB']:8.3f}x "
      f"{ours['bytes'] / peer['bytes']:9.4f}x"
      + "".join(f" {float(ours_metrics[m]) - float(peer_metrics[m]):+8.4f}" for m in metric_names))
