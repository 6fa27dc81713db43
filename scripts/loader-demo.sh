#!/usr/bin/env bash
# The loader's job from end to end: starts zor-engine on a sample server folder,
# runs zorloader against it to bring an empty program folder up to date, and
# shows the updated folder, the loader's log, the wait dialog's picture and what
# the started main program received. Expects a built tree (scripts/main.sh builds
# one); the build folder is the first argument (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(cd "${1:-build/release}/bin" && pwd)"
for p in zor-engine zorloader zor-sample-main; do
  [ -x "$BIN/$p" ] || { echo "loader-demo: $BIN/$p is not built" >&2; exit 1; }
done

WORK="$(mktemp -d /tmp/zor-loader-demo.XXXXXX)"
ENGINE_PID=""
cleanup() { [ -n "$ENGINE_PID" ] && kill "$ENGINE_PID" 2>/dev/null && wait "$ENGINE_PID" 2>/dev/null; true; }
trap cleanup EXIT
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
PORT=$(( 20000 + RANDOM % 20000 ))
"$BIN/zor-engine" --root "$WORK/server" --users "$WORK/users.txt" --port "$PORT" --key "$WORK/engine.key" \
  2> "$WORK/engine.log" &
ENGINE_PID=$!
# Ready once the port accepts a connection (up to 20 s on a slow machine).
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  kill -0 "$ENGINE_PID" 2>/dev/null || { echo "loader-demo: zor-engine did not start:" >&2; cat "$WORK/engine.log" >&2; exit 1; }
  sleep 0.2
done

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

echo "== zorloader $WORK/loader.ini"
( cd "$WORK" && ZOR_LOADER_TERMINAL=1 ZOR_LOADER_SNAPSHOT="$WORK/wwait.png" "$BIN/zorloader" "$WORK/loader.ini" )
echo
echo "== the program folder after the update"
ls -l --time-style=+'%Y-%m-%d %H:%M' "$WORK/program"
echo
echo "== the loader's log ($BIN/ZorLoader.log, last entries)"
tail -n 8 "$BIN/ZorLoader.log" 2>/dev/null | tr -d '\r' || true
echo
echo "== what the main program received (working folder, then its argument vector)"
cat "$WORK/program/main-args.txt" 2>/dev/null || echo "(the main program did not start)"
echo
echo "== the INI file after the run (every key read is written back; no password)"
cat "$WORK/loader.ini"
echo
echo "The wait dialog's picture: $WORK/wwait.png"
