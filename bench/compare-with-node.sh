#!/usr/bin/env bash
# Sets realtime_bench's throughput beside Node.js doing the same work (bench/protocol-node.mjs).
# Builds nothing: configure and build the release preset first (realtime_bench target).
# Usage: bench/compare-with-node.sh [path to realtime_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:-build/release/bench/realtime_bench}
if [[ ! -x "$bench" ]]; then
  echo "no benchmark at $bench: build the realtime_bench target of the release preset first" >&2
  exit 1
fi
command -v node >/dev/null || { echo "node is not installed" >&2; exit 1; }

ours=$(mktemp)
theirs=$(mktemp)
trap 'rm -f "$ours" "$theirs"' EXIT

"$bench" --benchmark_format=json --benchmark_min_time=0.5 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true >"$ours"
node bench/protocol-node.mjs >"$theirs"

node - "$ours" "$theirs" <<'SCRIPT'
const fs = require('fs');
const [oursFile, theirsFile] = process.argv.slice(2);
const theirs = JSON.parse(fs.readFileSync(theirsFile, 'utf8'));
// The median of the repetitions, by benchmark name.
const ours = {};
for (const b of JSON.parse(fs.readFileSync(oursFile, 'utf8')).benchmarks) {
  if (b.aggregate_name === 'median') ours[b.run_name] = b.bytes_per_second;
}
const rate = (v) => (v / 1e9).toFixed(2) + ' GB/s';
const rows = [['benchmark', 'ours', 'node', 'ours/node']];
for (const name of Object.keys(theirs)) {
  if (!(name in ours)) continue;
  rows.push([name, rate(ours[name]), rate(theirs[name]), (ours[name] / theirs[name]).toFixed(2)]);
}
const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
for (const row of rows) {
  console.log(row.map((cell, c) => (c === 0 ? cell.padEnd(widths[c]) : cell.padStart(widths[c]))).join('  '));
}
SCRIPT
