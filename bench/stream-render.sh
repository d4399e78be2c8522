#!/usr/bin/env bash
# Streams a 20,000-piece answer in Chromium into the task page, and into the
# console's cockpit and runs tabs over 40 waiting sessions, and prints the
# longest task, render counts and times as ratios against JSON.parse.
set -euo pipefail
cd "$(dirname "$0")/.."
npx --no-install vitest run --config bench/stream-render.config.ts
