#!/usr/bin/env bash
# The embedded asset table's size: bytes stored in the executable (Brotli,
# identical files once) against bytes served to the page, and their ratio.
# Usage: bench/assets.sh [dist-dir] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-desktop/dist}
build=${2:-shell/build}
gen="$build/config/tools/tw_asset_gen"
if [ ! -x "$gen" ]; then
  echo "assets: $gen is missing; build the shell first (make shell)" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$gen" "$dist" "$out/asset_table.cpp" --report | tee "$out/report"
summary=$(tail -n 1 "$out/report")
stored=$(sed -E 's/.* ([0-9]+) bytes stored for ([0-9]+) served/\1/' <<<"$summary")
served=$(sed -E 's/.* ([0-9]+) bytes stored for ([0-9]+) served/\2/' <<<"$summary")
awk -v s="$stored" -v v="$served" 'BEGIN {
  printf "assets: stored %.2f MB, served %.2f MB, stored/served %.3f\n", s / 1e6, v / 1e6, s / v }'
