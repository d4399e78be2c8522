#!/usr/bin/env bash
# Bundles the event-stream benchmark (TypeScript) for Node and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
npx --no-install rolldown bench/sse-parse.bench.ts --platform node --format esm --file "$out/sse-parse.mjs" >/dev/null
node "$out/sse-parse.mjs"
