#!/usr/bin/env bash
# The desktop program's phone codes on a database.ini of 200,000 lines: read once into the
# index, then a number formatted as at each key press, against Python's configparser reading
# and looking up the same file (see bench/phone_codes_bench.cpp).
#   bench/phone_codes.sh [build folder, default build/ci] [runs, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
runs=${2:-5}
cmake --build "$build" --target phone_codes_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QVIL_ROOT=$work/root
# The shipped countries, then one country with some 199,700 area codes of four to seven digits.
python3 - "$PWD/data/database.ini" "$work/database.ini" <<'PY'
import sys
shipped = open(sys.argv[1], encoding='utf-8').read().splitlines()
lines = []
section = None
for line in shipped:
    s = line.strip()
    if s.startswith('['):
        section = s[1:-1].lower()
    if section == 'country' or (section is None and s):
        lines.append(line)
lines.append('[Germany]')
code = 1000
while len(lines) < 199999:
    lines.append(f'{code}=Area {code}')
    code += 1 if code < 9999 else 7
lines.append('301234=Area 301234')
open(sys.argv[2], 'w', encoding='utf-8').write('\r\n'.join(lines) + '\r\n')
PY
echo "database.ini: $(wc -l < "$work/database.ini") lines, $(du -h "$work/database.ini" | cut -f1)"
"$build/bench/phone_codes_bench" "$work/database.ini" "$runs"
echo "runs: $runs, load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
