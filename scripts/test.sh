#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice:
# a plain build, and one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== plain build =="
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build =="
run build-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
