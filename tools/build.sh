#!/usr/bin/env bash
# Configures and builds one preset (default: dev); the install folder is staged at
# build/<preset>/QvilOffice. Further arguments go to the build (e.g. --target ...).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/steps.sh
preset=${1:-dev}
shift || true
# Clones in other folders share the compiler cache: paths below the checkout are hashed as
# relative ones.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
step_start
cmake --preset "$preset" >/dev/null
step_end "configure ($preset)"
cmake --build --preset "$preset" "$@"
step_end "build ($preset)"
