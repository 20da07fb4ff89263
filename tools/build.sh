#!/usr/bin/env bash
# Configures and builds one preset (default: dev); the install folder is staged at
# build/<preset>/QvilOffice.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
# Clones in other folders share the compiler cache: paths below the checkout are hashed as
# relative ones.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
