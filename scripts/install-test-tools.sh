#!/usr/bin/env bash
# Installs the test tools that do not come as Debian packages: playwright-core
# for the browser test of the traffic log page (it drives the system
# Chromium; no browser is downloaded).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
browser_test="$root/tests/monitor/browser"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd "$browser_test" && npm ci --no-audit --no-fund --loglevel=error)
