#!/usr/bin/env bash
# The loader's job from end to end: starts zor-engine on a sample server folder,
# runs zorloader against it to bring an empty program folder up to date, and
# shows the updated folder, the loader's log, the engine's log, the wait
# dialog's picture and what the started main program received. Expects a built
# tree (scripts/main.sh builds one); the build folder is the first argument
# (default build/release). Works in a folder under $TMPDIR (default /tmp) that
# it removes at the end; the picture stays in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build/release}" && pwd)"
BIN="$BUILD/bin"
for p in zor-engine zorloader zor-sample-main; do
  [ -x "$BIN/$p" ] || { echo "loader-demo: $BIN/$p is not built" >&2; exit 1; }
done

WORK="$(mktemp -d -t zor-loader-demo.XXXXXX)"
ENGINE_PID=""
cleanup() {
  if [ -n "$ENGINE_PID" ]; then kill "$ENGINE_PID" 2>/dev/null || true; wait "$ENGINE_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$WORK/server" "$WORK/program"

# The server's program folder: the main program, a library, a report, a settings file.
cp "$BIN/zor-sample-main" "$WORK/server/zor-sample-main"
head -c 3000000 /dev/urandom > "$WORK/server/KARNEXLIB.DLL"
printf 'report layout\r\n' > "$WORK/server/fatture.rpt"
printf '[Ditta]\r\nNome=Rossi SpA\r\n' > "$WORK/server/SETUP.INI"
touch -d '2024-03-09 16:42:31' "$WORK/server/fatture.rpt"
# An older copy of the library on the client, to be replaced (and kept as .old).
head -c 1000 /dev/zero > "$WORK/program/KARNEXLIB.DLL"
touch -d '2020-01-01 08:00' "$WORK/program/KARNEXLIB.DLL"

# The loader's account on the engine server.
echo "Loader 1 $(printf '_Kestro_\n' | "$BIN/zor-engine" --hash-password)" > "$WORK/users.txt"

# The engine is ready once it logs that it serves: a connection made to find
# out would be logged as a client that gave no login. A port that another
# program holds stops the engine at once; another one is tried then.
start_engine() {
  local attempt
  for attempt in 1 2 3 4 5; do
    PORT=$(( 20000 + RANDOM % 20000 ))
    "$BIN/zor-engine" --root "$WORK/server" --users "$WORK/users.txt" --port "$PORT" --key "$WORK/engine.key" \
      2> "$WORK/engine.log" &
    ENGINE_PID=$!
    for _ in $(seq 200); do  # up to 40 s on a slow machine
      grep -q "serving on port $PORT" "$WORK/engine.log" && return 0
      kill -0 "$ENGINE_PID" 2>/dev/null || break
      sleep 0.2
    done
    if kill -0 "$ENGINE_PID" 2>/dev/null; then
      echo "loader-demo: zor-engine did not start serving:" >&2; cat "$WORK/engine.log" >&2; return 1
    fi
    wait "$ENGINE_PID" || true
    ENGINE_PID=""
    grep -q "in use" "$WORK/engine.log" || break
  done
  echo "loader-demo: zor-engine did not start:" >&2; cat "$WORK/engine.log" >&2; return 1
}
start_engine

cat > "$WORK/loader.ini" <<INI
[Loader]
Server=127.0.0.1
Porta=$PORT
Titolo=Aggiornamento programma
Destinazione=$WORK/program/
EseguiDa=$WORK/program/
NomeEXE=zor-sample-main
NomeINI=SETUP.INI
Parametri=/AZIENDA:01 "Dati Comuni"
INI

PICTURE="$BUILD/loader-demo-wwait.png"
rm -f "$PICTURE"
echo "== zorloader $WORK/loader.ini"
( cd "$WORK" && ZOR_LOADER_TERMINAL=1 ZOR_LOADER_SNAPSHOT="$PICTURE" "$BIN/zorloader" "$WORK/loader.ini" )
echo
echo "== the program folder after the update"
ls -l --time-style=+'%Y-%m-%d %H:%M' "$WORK/program"
echo
echo "== the loader's log ($BIN/ZorLoader.log, last entries)"
tail -n 8 "$BIN/ZorLoader.log" 2>/dev/null | tr -d '\r' || true
echo
echo "== the engine's log"
cat "$WORK/engine.log"
echo
echo "== what the main program received (working folder, then its argument vector)"
cat "$WORK/program/main-args.txt" 2>/dev/null || echo "(the main program did not start)"
echo
echo "== the INI file after the run (every key read is written back; no password)"
cat "$WORK/loader.ini"
echo
if [ -f "$PICTURE" ]; then echo "The wait dialog's picture: $PICTURE"; else echo "(the wait dialog saved no picture)"; fi
