#!/bin/bash
# Puts the files installed beside the program (import definitions, the empty AmiBroker database files) into a
# data root. Usage: tools/install-data.sh ROOT
set -euo pipefail
root=${1:?usage: install-data.sh ROOT}
here=$(cd "$(dirname "$0")/.." && pwd)
source="$here/resources/installed"
mkdir -p "$root"
(cd "$source" && find . -type d) | while IFS= read -r d; do mkdir -p "$root/$d"; done
(cd "$source" && find . -type f) | while IFS= read -r f; do cp -f "$source/$f" "$root/$f"; done
