#!/usr/bin/env bash
# Keeps README.md's client program true: its C++ block must be
# examples/zor_client.cpp, and its hand-build command line must build that
# program against the build tree BUILD into a program whose libraries resolve.
# Usage: check-readme.sh SOURCE BUILD
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk '/^```cpp$/ { on = 1; next } /^```$/ { on = 0 } on' "$src/README.md" > "$work/readme.cpp"
if ! diff -u "$src/examples/zor_client.cpp" "$work/readme.cpp"; then
  echo "check-readme: README.md's program differs from examples/zor_client.cpp" >&2
  exit 1
fi

# The first command line of the sh blocks that starts with "c++", continuation lines joined.
cmd=$(awk '/^```sh$/ { on = 1; next } /^```$/ { on = 0 } on' "$src/README.md" |
      sed -e ':a' -e '/\\$/N; s/\\\n//; ta' | grep -m1 '^c++ ' || true)
if [ -z "$cmd" ]; then echo "check-readme: README.md shows no c++ command line" >&2; exit 1; fi
# Against this tree, into the work folder.
tree='$PWD/build/release'
cmd=${cmd//"$tree"/@TREE@}
cmd=${cmd//build\/release/@TREE@}
cmd=${cmd//@TREE@/$build}
cmd=${cmd//\/tmp\/zor-client/$work/zor-client}
echo "$cmd"
(cd "$src" && eval "$cmd")
if ldd "$work/zor-client" | grep 'not found'; then
  echo "check-readme: the program built by hand does not find its libraries" >&2
  exit 1
fi
echo "README.md's client program is examples/zor_client.cpp and builds by hand"
